// INI reading and writing with the private-profile rules. The documents are code page 932
// bytes written as escapes: カ = 83 4A (trail 'J'), ニ = 83 6A (trail 'j'), 名前 = 96 BC 91 4F
// (trail 'O'), 表 = 95 5C, ‐ = 81 5D (trail ']').
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace vorane::platform {
namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

// Parsed once by IniRead.Cases, with each line testing one reading rule: trimmed keys and values,
// paired quotes, a second spelling of a key or section ignored, comment and '='-less lines
// skipped, a header whose double-byte name has a ']' trail byte, NUL bytes, a header without ']',
// and a last line ended by a lone CR. The sv suffix keeps the embedded NUL bytes inside the view;
// without it the literal would end at the first NUL.
const std::string_view kDocument =
    "top=before any section\r\n"
    "[General]\r\n"
    "Name = Vorane \r\n"
    "  Width\t=\t640\r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "mixed=\"abc'\r\n"
    "lone=\"\r\n"
    "empty=\r\n"
    "name=second spelling, not read\r\n"
    "eq = a=b\r\n"
    "; a comment\r\n"
    "no equals sign here\r\n"
    "[ general ]\r\n"
    "extra=in the second General, not read\r\n"
    "[A\x81\x5d" "B] anything after the bracket\r\n"
    "k=v\r\n"
    "[\x83\x4a]\r\n"
    "\x96\xbc\x91\x4f=\x95\x5c\r\n"
    "[Bin]\r\n"
    "\0\xff\x01 garbage \x95\r\n"
    "after\0nul=ok\r\n"
    "[Broken\n"
    "b=in a header without ']'\n"
    "last=no line end\r"sv;

// Sections and keys are matched without regard to ASCII case. A nullopt expectation means get
// found nothing at all, which differs from the empty string expected for "empty".
TEST(IniRead, Cases) {
  struct Case {
    std::string_view section, key;
    std::optional<std::string_view> value;
  };
  const Case cases[] = {
      {"", "top", std::nullopt},  // before the first section: no section name reads it
      {"general", "NAME", "Vorane"},
      {"GENERAL", "width", "640"},
      {"General", "quoted", "  spaced  "},
      {"General", "single", "x"},
      {"General", "mixed", "\"abc'"},  // quotes must pair
      {"General", "lone", "\""},
      {"General", "empty", ""},
      {"General", "eq", "a=b"},  // the first '=' splits
      {"General", "extra", std::nullopt},
      {"General", "no equals sign here", std::nullopt},
      {"General", "; a comment", std::nullopt},
      {"A\x81\x5d" "B", "k", "v"},  // the trail byte 0x5D does not close the header
      {"a\x81\x5d" "b", "K", "v"},
      {"\x83\x4a", "\x96\xbc\x91\x4f", "\x95\x5c"},
      {"\x83\x6a", "\x96\xbc\x91\x4f", std::nullopt},  // trail bytes are not case-folded
      {"\x83\x4a", "\x96\xbc\x91\x6f", std::nullopt},
      {"Bin", "after\0nul"sv, "ok"},
      {"Broken", "b", "in a header without ']'"},
      {"Broken", "last", "no line end"},
      {"Missing", "k", std::nullopt},
  };
  IniFile file = IniFile::parse(kDocument);
  for (const Case& c : cases) {
    // PrintToString escapes the raw code page 932 bytes and NULs, so a failing case names its
    // section and key readably.
    SCOPED_TRACE(testing::PrintToString(c.section) + " / " + testing::PrintToString(c.key));
    std::optional<std::string> got = file.get(c.section, c.key);
    // Presence is asserted first so that *c.value is only read when the case expects a value.
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.value);
    }
  }
}

TEST(IniRead, SurvivesGarbage) {
  // A fixed seed makes every round reproducible from the failure message.
  std::mt19937 random(932);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 400, '\0');
    // The 16 symbols include NUL, the lead bytes 0x81 and 0x95 and the trail byte 0x5D, so
    // brackets, quotes and half characters land in every position.
    for (char& b : bytes) b = "[]=\r\n \t;\"'\x81\x95\x5d\0aA"[random() % 16];
    IniFile file = IniFile::parse(bytes);
    // These reads only have to finish on whatever was parsed; their results are not checked.
    for (std::string_view section : {""sv, "a"sv, "A\x81"sv}) file.get(section, "a");
    // Whatever the garbage held, a value that was just set must read back unchanged.
    file.set("a", "a", "v");
    EXPECT_EQ(file.get("a", "a"), "v") << testing::PrintToString(bytes);
  }
}

// ini_parse_int skips leading spaces and tabs, takes one sign directly followed by decimal digits,
// and stops at the first non-digit. With no digits it gives 0, as in "- 5" and "0x10". Overflow
// wraps modulo 2^32, so 2147483648 gives INT32_MIN, 4294967297 = 2^32 + 1 gives 1, and 10^20 − 1
// leaves 1661992959.
TEST(IniParseInt, Cases) {
  struct Case {
    std::string_view text;
    std::int32_t value;
  };
  const Case cases[] = {
      {"  -12abc", -12}, {"abc", 0},           {"+7", 7},
      {"", 0},           {"\t 42", 42},        {"- 5", 0},
      {"12 34", 12},     {"0x10", 0},          {"-0", 0},
      {"2147483647", INT32_MAX},               {"2147483648", INT32_MIN},
      {"4294967297", 1}, {"-4294967295", 1},   {"99999999999999999999", 1661992959},
  };
  for (const Case& c : cases) EXPECT_EQ(ini_parse_int(c.text), c.value) << c.text;
}

// buffer_size counts a terminator, so only buffer_size − 1 bytes fit: 4 keeps "abc", while 1 and 0
// keep nothing. A cut never leaves half a double-byte character: with 3 bytes of room, 95 5C 95 5C
// keeps only the first pair.
TEST(IniCutString, Cases) {
  struct Case {
    std::string_view value;
    std::size_t buffer_size;
    std::string_view kept;
  };
  const Case cases[] = {
      {"abcdef", 4, "abc"},
      {"abc", 100, "abc"},
      {"abc", 1, ""},
      {"abc", 0, ""},
      {"\x95\x5c\x95\x5c", 4, "\x95\x5c"},  // the cut falls inside the second 表
      {"\x95\x5c\x95\x5c", 5, "\x95\x5c\x95\x5c"},
      {"\x95\x5c", 2, ""},
      {"ab\x95", 10, "ab"},           // a lone lead byte at the very end
      {"\xb1\xb1\xb1", 3, "\xb1\xb1"},  // half-width katakana are whole characters
      {"\x95\x95\x5c", 3, "\x95\x95"},  // 0x95 0x95 is one character, then 0x5C
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini_cut_string(c.value, c.buffer_size), c.kept)
        << testing::PrintToString(c.value) << " in " << c.buffer_size;
}

// Each case sets one key on a parsed document and compares the whole byte image afterwards.
TEST(IniWrite, Cases) {
  struct Case {
    const char* what;
    std::string_view before;
    std::string_view section, key, value;
    std::string_view after;
  };
  const Case cases[] = {
      {"replace keeps the file's key spelling and every other byte",
       "; \x95\x5c\r\n[General]\r\n  Width = 640 \r\nName=x\r\n\x96\xbc=\x83\x5c\r\n"sv, "general", "WIDTH", "800",
       "; \x95\x5c\r\n[General]\r\nWidth=800\r\nName=x\r\n\x96\xbc=\x83\x5c\r\n"sv},
      {"replace keeps that line's own ending", "[S]\r\na=1\nb=2\r\n", "S", "a", "9", "[S]\r\na=9\nb=2\r\n"},
      {"replace in the first matching section only", "[S]\na=1\n[s]\na=2\n", "S", "A", "3",
       "[S]\na=3\n[s]\na=2\n"},
      {"code page 932 names", "[\x83\x4a]\r\n\x96\xbc\x91\x4f=old\r\n", "\x83\x4a", "\x96\xbc\x91\x4f", "\x95\x5c",
       "[\x83\x4a]\r\n\x96\xbc\x91\x4f=\x95\x5c\r\n"},
      {"insert after the last key, above the blank line and comment", "[A]\r\nx=1\r\n\r\n; B follows\r\n[B]\r\ny=2\r\n",
       "A", "z", "3", "[A]\r\nx=1\r\nz=3\r\n\r\n; B follows\r\n[B]\r\ny=2\r\n"},
      {"insert under the header of a section without keys", "[A]\n; nothing yet\n[B]\n", "a", "k", "v",
       "[A]\nk=v\n; nothing yet\n[B]\n"},
      {"insert ends a last line that has no line ending", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
      {"insert keeps binary lines", "[A]\n\0\xff\x95\n"sv, "A", "k", "v", "[A]\nk=v\n\0\xff\x95\n"sv},
      {"new section at the end", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
      {"new section after a last line without line ending", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
      {"new section after a last line ending in a lone CR", "[A]\r\nx=1\r", "B", "k", "v",
       "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"new section: a key before any section is not in it", "k=1\r\n", "S", "k", "2", "k=1\r\n[S]\r\nk=2\r\n"},
      {"empty document: CRLF", "", "General", "Width", "800", "[General]\r\nWidth=800\r\n"},
      {"a line break in the value cannot forge lines", "[A]\n", "A", "k", "v\r\n[B]\nx=1", "[A]\nk=v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile file = IniFile::parse(c.before);
    file.set(c.section, c.key, c.value);
    EXPECT_EQ(file.bytes(), c.after);
    // Re-parsing must give the value back cut at its first CR or LF, because set writes nothing
    // past a line break. The last case therefore reads back "v".
    EXPECT_EQ(IniFile::parse(file.bytes()).get(c.section, c.key), c.value.substr(0, c.value.find_first_of("\r\n")));
  }
}

TEST(IniRemoveAndList, Cases) {
  const std::string_view text = "; top\r\n[A]\r\nx=1\r\n; about y\r\ny=2\r\n\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n"sv;
  IniFile file = IniFile::parse(text);
  // Each header is listed as written, so "A" and "a" both appear, in file order.
  EXPECT_EQ(file.section_names(), (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(file.key_names("a"), (std::vector<std::string>{"x", "y"}));  // the first match only
  EXPECT_TRUE(file.key_names("none").empty());
  // Only the key's own line goes: the comment above y stays. Removing a key that is missing
  // changes nothing.
  file.remove_key("A", "X");
  file.remove_key("A", "missing");
  EXPECT_EQ(file.bytes(), "; top\r\n[A]\r\n; about y\r\ny=2\r\n\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
  // The first case-insensitive match is removed together with everything up to the next header,
  // its blank line and comment included. Lines before any header stay.
  file.remove_section("a");
  EXPECT_EQ(file.bytes(), "; top\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
  // With [A] gone, "a" now matches the remaining [a].
  file.remove_section("a");
  file.remove_section("B");
  EXPECT_EQ(file.bytes(), "; top\r\n");
}

// A message box type word is split into buttons, icon and default answer, as the expectations
// below show.
TEST(MessageStyle, TypeWordsAndAnswers) {
  const MessageStyle yes_no_cancel = MessageStyle::from_type(0x223);
  EXPECT_EQ(yes_no_cancel.buttons, MessageButtons::yes_no_cancel);
  EXPECT_EQ(yes_no_cancel.icon, MessageIcon::question);
  EXPECT_EQ(default_answer(yes_no_cancel), MessageAnswer::cancel);
  EXPECT_EQ(escape_answer(MessageButtons::yes_no_cancel), MessageAnswer::cancel);
  EXPECT_EQ(escape_answer(MessageButtons::ok), MessageAnswer::ok);
  // Escape answers Cancel when the set has one and OK for a lone OK button. For yes/no and
  // abort/retry/ignore it gives no answer.
  EXPECT_EQ(escape_answer(MessageButtons::yes_no), std::nullopt);
  EXPECT_EQ(escape_answer(MessageButtons::abort_retry_ignore), std::nullopt);
  // A default past the set's buttons is the first; an unknown set shows OK.
  EXPECT_EQ(default_answer(MessageStyle::from_type(0x304)), MessageAnswer::yes);
  EXPECT_EQ(MessageStyle::from_type(0x0F).buttons, MessageButtons::ok);
  EXPECT_EQ(default_answer(MessageStyle::from_type(0x106)), MessageAnswer::try_again);
  // This pins the numeric value of continue_on, so renumbering the enum fails here.
  EXPECT_EQ(static_cast<int>(MessageAnswer::continue_on), 11);
  // The engine's own boxes keep their look and answers.
  EXPECT_EQ(MessageStyle(MessageButtons::ok_cancel).icon, MessageIcon::warning);
  // The test expects the line form to answer OK for an OK/Cancel set.
  EXPECT_EQ(write_message_line("c", "t", MessageButtons::ok_cancel), MessageAnswer::ok);
}

class IniFileTest : public testing::Test {
 protected:
  // path only joins a name onto the temporary directory; nothing is created.
  std::string path(const char* name) const { return dir_ / name; }
  // Counting the directory's entries lets a test show that no temporary file was left beside the
  // saved one.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
  }

  testing_support::TempDir dir_;
};

TEST_F(IniFileTest, WritesAndReadsThroughFiles) {
  const std::string cfg = path("configure.cfg");
  EXPECT_EQ(ini_read_int(cfg, "General", "Width", 640), 640);  // no file: the fallback
  // A string fallback is cut to the buffer like a read value: 4 leaves 3 bytes of room, so only
  // the first 表 fits.
  EXPECT_EQ(ini_read_string(cfg, "General", "Title", "\x95\x5c\x95\x5c", 4), "\x95\x5c");

  // A new file is written with CRLF line endings, and its sections appear in the order of their
  // first write.
  ASSERT_TRUE(ini_write_string(cfg, "General", "Width", "800"));
  ASSERT_TRUE(ini_write_string(cfg, "General", "Empty", ""));
  ASSERT_TRUE(ini_write_string(cfg, "Window", "Title", "\x83\x4a\x83\x5e\x83\x4a\x83\x69"));
  EXPECT_EQ(testing_support::read_file(cfg),
            "[General]\r\nWidth=800\r\nEmpty=\r\n[Window]\r\nTitle=\x83\x4a\x83\x5e\x83\x4a\x83\x69\r\n");
  EXPECT_EQ(ini_read_int(cfg, "general", "width", 640), 800);
  EXPECT_EQ(ini_read_int(cfg, "General", "Empty", 640), 0);  // present but empty: parsed, not the fallback
  EXPECT_EQ(ini_read_string(cfg, "Window", "Title", "", 256), "\x83\x4a\x83\x5e\x83\x4a\x83\x69");
  // Room for 3 bytes holds only the first カ, because the second pair would be split.
  EXPECT_EQ(ini_read_string(cfg, "Window", "Title", "", 4), "\x83\x4a");

  // A file with LF endings keeps LF, and its unterminated last line is ended before the new
  // section.
  const std::string lf = dir_.write("lf.cfg", "[A]\nx=1");
  ASSERT_TRUE(ini_write_string(lf, "B", "y", "2"));
  EXPECT_EQ(testing_support::read_file(lf), "[A]\nx=1\n[B]\ny=2\n");
  EXPECT_EQ(entries(), 2u);  // no temporary file left behind
}

// Saving through a symbolic link replaces the target's contents, leaves the link a link and keeps
// the target's 0640 mode.
TEST_F(IniFileTest, SaveKeepsModeAndSymbolicLinks) {
  const std::string real = dir_.write("real.cfg", "[A]\nx=1\n");
  const std::string link = path("link.cfg");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real, link);
  ASSERT_TRUE(ini_write_string(link, "A", "x", "2"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing_support::read_file(real), "[A]\nx=2\n");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, FailedSavesLeaveTheOldFile) {
  // No directory: nothing is created.
  EXPECT_FALSE(ini_write_string(path("missing/configure.cfg"), "A", "x", "1"));
  // Saving an IniFile directly fails the same way ini_write_string does.
  EXPECT_FALSE(IniFile::parse("[A]\n").save(path("missing/configure.cfg")));
  EXPECT_FALSE(fs::exists(path("missing")));

  // The path is a directory: neither read nor replaced.
  fs::create_directory(path("dir.cfg"));
  // A directory at the path is neither read as a file nor replaced by one.
  EXPECT_FALSE(ini_write_string(path("dir.cfg"), "A", "x", "1"));
  EXPECT_FALSE(IniFile::parse("[A]\n").save(path("dir.cfg")));
  EXPECT_TRUE(fs::is_directory(path("dir.cfg")));

  // The disk fills up half way through the new contents (a file size limit stands in for
  // it, as root passes every permission check): the old file stays whole.
  const std::string old = "[A]\r\nx=1\r\n";
  const std::string cfg = dir_.write("configure.cfg", old);
  IniFile big = IniFile::load(cfg);
  // The 4096-byte value pushes the new contents past the 1024-byte size limit set below.
  big.set("A", "y", std::string(4096, 'y'));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that exceeding the limit makes the write fail with an error instead of
  // ending the test process.
  sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved_ok = big.save(cfg);
  // The limit and the handler are restored before any expectation runs, so a failing check cannot
  // leave them shrunk for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_FALSE(saved_ok);
  // The old file is unchanged byte for byte, so the failed write never touched it.
  EXPECT_EQ(testing_support::read_file(cfg), old);
  EXPECT_EQ(entries(), 2u);  // dir.cfg and configure.cfg, no temporary file
}

}  // namespace
}  // namespace vorane::platform
