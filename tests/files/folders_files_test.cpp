// Save data, search, attributes, times, folders and INI files through the built-ins, in a
// scratch folder with its own HOME.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "system_fixture.h"

namespace vorane::files {
namespace {

using Test = FileBuiltinTest;

// Runs a shell command through popen and returns what it prints, with trailing newlines removed.
// The result is empty if popen fails. The tests use it with touch, stat and date to set and read
// file times outside the layer.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    // fgets takes at most 255 characters per call, so a longer line arrives in pieces that are
    // simply appended.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(Test, TheSystemFileStaysWhereItWasRegisteredAndIsReplacedWhole) {
  const std::uint32_t save = text("saved!", 16);
  // The whole 16-byte block is written. After a change into sub, the file still lands where the
  // path was registered, so it holds "saved!" and ten NULs.
  EXPECT_EQ(call(bi_sysfile, {text("save.dat"), save, 16}), 0u);  // absent: registered all the same
  std::filesystem::create_directory(dir_ / "sub");
  call(bi_dir_setcur, {text("sub")});
  EXPECT_EQ(call(bi_sysio, {1}), 1u);
  call(bi_dir_setcur, {text("..")});
  EXPECT_EQ(file("save.dat"), std::string("saved!") + std::string(10, '\0'));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sub/save.dat"));
  // Read back; then the last write at the end, and the registration gone.
  dir_.write("save.dat", "loaded");
  EXPECT_EQ(call(bi_sysio, {0}), 1u);
  EXPECT_EQ(bytes(save, 6), "loaded");
  vm::write_string(save, "final");
  // The last write at flush carries "final", and afterwards sysio 1 returns 0 because the
  // registration is gone.
  EXPECT_TRUE(flush_system_file());
  EXPECT_EQ(file("save.dat").substr(0, 5), "final");
  EXPECT_EQ(call(bi_sysio, {1}), 0u);
  // Refused: a path over 259 bytes, a null block, a block past script memory.
  EXPECT_EQ(call(bi_sysfile, {text(std::string(260, 'a')), save, 16}), 0u);
  EXPECT_EQ(call(bi_sysfile, {text("save.dat"), 0, 16}), 0u);
  EXPECT_EQ(call(bi_sysfile, {text("save.dat"), 0xFFFFFF00u, 0x1000}), 0u);
  // None of the three refused calls registered anything, so flush has nothing to write and returns
  // false.
  EXPECT_FALSE(flush_system_file());
}

TEST(Wildcards, MatchCharactersIgnoringCase) {
  const std::string hyo = platform::utf8_to_cp932("表").value();  // trail byte 0x5C
  struct Case {
    std::string pattern, name;
    bool match;
  } cases[] = {
      {"*", "anything", true},       {"*.*", "README", true},   {"*.txt", "A.TXT", true},
      {"?.txt", "ab.txt", false},    {"?", hyo, true},          {"??", hyo, false},
      {hyo + "*", hyo + "x", true},  {"*" + hyo, "x" + hyo, true}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},    {"", "", true},            {"***", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(match_wildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST_F(Test, FindListsDotsFirstThenNamesInOrderWithTheRecordFilled) {
  std::filesystem::create_directory(dir_ / "d");
  dir_.write("d/b.dat", "12345");
  dir_.write("d/A.dat", "");
  dir_.write("d/.hidden", "");
  // In the record, the attributes are at 0, the write time's high word at 24, the size at 32 and
  // the name at 44. Two marker bytes after 318 prove nothing is written past the record.
  const std::uint32_t record = block(318 + 2);
  vm::write_bytes(record + 318, "\x77\x77", 2);  // just past the record: untouched
  const std::uint32_t handle = call(bi_find_first, {text("d\\*"), record});
  ASSERT_NE(as_int(handle), -1);
  std::vector<std::string> names{read(record + 44)};
  while (call(bi_find_next, {handle, record})) {
    names.push_back(read(record + 44));
    if (names.back() == "b.dat") {
      EXPECT_EQ(vm::load_word(record), kAttributeArchive);
      EXPECT_EQ(vm::load_word(record + 32), 5u);
      EXPECT_NE(vm::load_word(record + 24), 0u);  // the write time's high word
    }
    if (names.back() == ".hidden") {
      // A name starting with a dot is reported hidden on top of archive.
      EXPECT_EQ(vm::load_word(record), kAttributeArchive | kAttributeHidden);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".hidden", "A.dat", "b.dat"}));
  EXPECT_EQ(bytes(record + 318, 2), "\x77\x77");
  EXPECT_EQ(call(bi_find_close, {handle}), 1u);
  // A second close of the same handle fails with 0, and so does find_next on it.
  EXPECT_EQ(call(bi_find_close, {handle}), 0u);
  EXPECT_EQ(call(bi_find_next, {handle, record}), 0u);
  EXPECT_EQ(as_int(call(bi_find_first, {text("d\\*.none"), record})), -1);
  EXPECT_EQ(as_int(call(bi_find_first, {text("d\\*"), 0xFFFFFF00u})), -1);  // a record past script memory
  // The lookup ignores case and takes backslashes. A pattern with no match gives 0.
  EXPECT_EQ(call(bi_file_check, {text("D\\B.DAT")}), 1u);
  EXPECT_EQ(call(bi_file_check, {text("d\\*.txt")}), 0u);
}

TEST_F(Test, AttributesFollowTheWriteBitAndGuardReadOnlyFiles) {
  dir_.write("f.txt", "data");
  dir_.write("g.txt", "other");
  EXPECT_EQ(call(bi_file_getattr, {text("f.txt")}), kAttributeArchive);
  EXPECT_EQ(call(bi_file_getattr, {text(".")}), kAttributeDirectory);
  EXPECT_EQ(as_int(call(bi_file_getattr, {text("none")})), -1);
  EXPECT_EQ(call(bi_file_setattr, {text("f.txt"), kAttributeReadOnly | kAttributeHidden}), 1u);
  // Hidden is not reported back for this name; only read-only sticks.
  EXPECT_EQ(call(bi_file_getattr, {text("f.txt")}), kAttributeArchive | kAttributeReadOnly);
  // A read-only file can neither be deleted nor copied over, so f.txt keeps "data".
  EXPECT_EQ(call(bi_file_delete, {text("f.txt")}), 0u);
  EXPECT_EQ(call(bi_file_copy, {text("g.txt"), text("f.txt"), 0}), 0u);
  EXPECT_EQ(file("f.txt"), "data");
  EXPECT_EQ(call(bi_file_setattr, {text("f.txt"), 0}), 1u);
  EXPECT_EQ(call(bi_file_copy, {text("g.txt"), text("f.txt"), 1}), 0u);  // fail if it exists
  EXPECT_EQ(call(bi_file_copy, {text("g.txt"), text("f.txt"), 0}), 1u);
  EXPECT_EQ(file("f.txt"), "other");
  EXPECT_EQ(call(bi_file_size, {text("F.TXT")}), 5u);
  EXPECT_EQ(call(bi_file_delete, {text("f.txt")}), 1u);
  // A missing file reports size 0 rather than failing.
  EXPECT_EQ(call(bi_file_size, {text("f.txt")}), 0u);
}

TEST_F(Test, MoveNeverReplacesAndCopyKeepsTheWriteTime) {
  dir_.write("a.txt", "a");
  dir_.write("b.txt", "b");
  // Moving onto an existing name fails and leaves b.txt as it was.
  EXPECT_EQ(call(bi_file_move, {text("a.txt"), text("b.txt")}), 0u);
  EXPECT_EQ(file("b.txt"), "b");
  EXPECT_EQ(call(bi_file_move, {text("a.txt"), text("c.txt")}), 1u);
  EXPECT_EQ(file("c.txt"), "a");
  run("touch -d '2001-02-03 04:05:06' '" + (dir_ / "c.txt") + "'");
  EXPECT_EQ(call(bi_file_copy, {text("c.txt"), text("d.txt"), 1}), 1u);
  // The copy's modification time equals the source's, to the second.
  EXPECT_EQ(run("stat -c %Y '" + (dir_ / "d.txt") + "'"), run("stat -c %Y '" + (dir_ / "c.txt") + "'"));
  EXPECT_EQ(call(bi_dir_create, {text("n")}), 1u);
  // Only one level is created: x does not exist, so x\y fails.
  EXPECT_EQ(call(bi_dir_create, {text("x\\y")}), 0u);  // one level only
  EXPECT_EQ(call(bi_dir_delete, {text("n")}), 1u);
}

TEST_F(Test, TimesAreLocalSystemTimesAndBadRecordsChangeNothing) {
  dir_.write("t.txt", "t");
  run("touch -d '2020-06-15 13:45:30' '" + (dir_ / "t.txt") + "'");
  const std::uint32_t write = block(16), access = block(16);
  // The second argument is 0, and the call still succeeds, filling the access and write records.
  EXPECT_EQ(call(bi_file_gettime, {text("t.txt"), 0, access, write}), 1u);
  platform::SystemTime got;
  vm::read_bytes(write, &got, 16);
  EXPECT_EQ(got.year, 2020);
  EXPECT_EQ(got.month, 6);
  // day_of_week is filled on reading; on writing, the 0 given below is not checked.
  EXPECT_EQ(got.day_of_week, 1);  // a Monday
  EXPECT_EQ(got.day, 15);
  EXPECT_EQ(got.hour, 13);
  EXPECT_EQ(got.minute, 45);
  EXPECT_EQ(got.second, 30);

  platform::SystemTime set{1999, 12, 0, 31, 23, 59, 58, 0};
  vm::write_bytes(write, &set, 16);
  EXPECT_EQ(call(bi_file_settime, {text("t.txt"), 0, 0, write}), 1u);
  EXPECT_EQ(run("date -d @$(stat -c %Y '" + (dir_ / "t.txt") + "') '+%Y-%m-%d %H:%M:%S'"), "1999-12-31 23:59:58");
  // Month 13, April 31, February 29 in 2001 (not a leap year) and hour 24 are each refused, and
  // the year read back stays 1999.
  for (platform::SystemTime bad : {platform::SystemTime{2001, 13, 0, 1, 0, 0, 0, 0}, platform::SystemTime{2001, 4, 0, 31, 0, 0, 0, 0},
                                   platform::SystemTime{2001, 2, 0, 29, 0, 0, 0, 0}, platform::SystemTime{2001, 1, 0, 1, 24, 0, 0, 0}}) {
    vm::write_bytes(write, &bad, 16);
    EXPECT_EQ(call(bi_file_settime, {text("t.txt"), 0, 0, write}), 0u) << bad.month << "/" << bad.day;
  }
  EXPECT_EQ(run("date -d @$(stat -c %Y '" + (dir_ / "t.txt") + "') '+%Y'"), "1999");
  EXPECT_EQ(call(bi_file_gettime, {text("none"), 0, 0, write}), 0u);
}

TEST_F(Test, FoldersComeBackAsScriptPathsWithASeparator) {
  const std::uint32_t buffer = block(260);
  // The folder comes back in script form: backslashes only, ending in a separator, with the
  // returned length equal to the string's.
  const std::uint32_t length = call(bi_dir_getpath, {0x28, buffer});
  const std::string home = read(buffer);
  EXPECT_EQ(length, home.size());
  EXPECT_EQ(home.back(), '\\');
  EXPECT_EQ(home.find('/'), std::string::npos);
  EXPECT_GT(call(bi_dir_getpath, {37, buffer}), 0u);
  // After asking for 37, the system folder under the scratch HOME exists.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "home/.local/share/vorane/Windows/system32"));
  // An unknown folder number gives 0.
  EXPECT_EQ(call(bi_dir_getpath, {0x99, buffer}), 0u);
  EXPECT_EQ(call(bi_dir_getpath, {0x28, 0xFFFFFF80u}), 0u);  // a buffer past script memory
  EXPECT_GT(call(bi_dir_getcur, {buffer}), 0u);
  EXPECT_EQ(read(buffer).back(), '\\');
}

TEST_F(Test, IniNullArgumentsListAndDelete) {
  const std::uint32_t file = text("game.ini");  // a bare name: the stand-in Windows folder
  call(bi_ini_sets, {text("A"), text("one"), text("1"), file});
  call(bi_ini_seti, {text("A"), text("two"), 2, file});
  call(bi_ini_sets, {text("B"), text("three"), text("3"), file});
  const std::string path = dir_ / "home/.local/share/vorane/Windows/game.ini";
  // Keys go under their section in the order written, with CRLF line ends.
  EXPECT_EQ(testing_support::read_file(path), "[A]\r\none=1\r\ntwo=2\r\n[B]\r\nthree=3\r\n");
  const std::uint32_t buffer = block(32);
  // A null section lists the section names, each NUL-ended, then one more NUL. The result, 4,
  // counts the bytes before that last NUL.
  EXPECT_EQ(call(bi_ini_gets, {0, 0, 0, buffer, 32, file}), 4u);
  EXPECT_EQ(bytes(buffer, 5), std::string("A\0B\0\0", 5));
  // Section names match without regard to case, and a null key lists that section's keys the same
  // way.
  EXPECT_EQ(call(bi_ini_gets, {text("a"), 0, 0, buffer, 32, file}), 8u);
  EXPECT_EQ(bytes(buffer, 9), std::string("one\0two\0\0", 9));
  // Cut short: the buffer's size less two, ended by two NULs.
  EXPECT_EQ(call(bi_ini_gets, {text("a"), 0, 0, buffer, 6, file}), 4u);
  EXPECT_EQ(bytes(buffer, 6), std::string("one\0\0\0", 6));
  // A found key returns its value's length, 1 for "2".
  EXPECT_EQ(call(bi_ini_gets, {text("A"), text("two"), text("-"), buffer, 32, file}), 1u);
  EXPECT_EQ(read(buffer), "2");
  // A null value deletes that key, and a null key deletes all of section B.
  call(bi_ini_sets, {text("A"), text("one"), 0, file});
  call(bi_ini_sets, {text("B"), 0, text("ignored"), file});
  EXPECT_EQ(testing_support::read_file(path), "[A]\r\ntwo=2\r\n");
  // A missing key yields the default, -5.
  EXPECT_EQ(as_int(call(bi_ini_geti, {text("A"), text("one"), static_cast<std::uint32_t>(-5), file})), -5);
  // File 0: the configuration file, when there is one.
  EXPECT_EQ(call(bi_ini_seti, {text("A"), text("k"), 1, 0}), 0u);
  FileOptions with_config;
  with_config.config_file = dir_ / "game.cfg";
  configure(with_config);
  EXPECT_EQ(call(bi_ini_seti, {text("Screen"), text("Width"), 800, 0}), 1u);
  EXPECT_EQ(call(bi_ini_geti, {text("screen"), text("width"), 0, 0}), 800u);
  configure({});
  // The file is read only after configure({}) puts the settings back.
  EXPECT_EQ(testing_support::read_file(dir_ / "game.cfg"), "[Screen]\r\nWidth=800\r\n");
  // An unreadable buffer.
  EXPECT_EQ(call(bi_ini_gets, {text("A"), text("two"), 0, 0, 32, file}), 0u);
}

}  // namespace
}  // namespace vorane::files
