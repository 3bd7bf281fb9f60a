// Path splitting and joining by the Windows runtime's rules (trail bytes 0x5C are no
// separators), and the three checksums against their reference values.
#include "script_fixture.h"

namespace vorane::runtime::testing {
namespace {

using PathsAndChecksums = ScriptTest;

TEST_F(PathsAndChecksums, SplitPath) {
  struct Case {
    std::string path, drive, directory, name, extension;
  } cases[] = {
      {"c:\\games\\demo\\main.c", "c:", "\\games\\demo\\", "main", ".c"},
      {"data/bg/title.PNG", "", "data/bg/", "title", ".PNG"},
      {"a.b\\c", "", "a.b\\", "c", ""},            // the dot is in the directory
      {"archive.tar.gz", "", "", "archive.tar", ".gz"},
      {"dir\\", "", "dir\\", "", ""},
      {"\x95\x5C.txt", "", "", "\x95\x5C", ".txt"},   // 表: its trail byte is no separator
      {"d\\\x83\x5C\\x", "", "d\\\x83\x5C\\", "x", ""},
      {"", "", "", "", ""},
      {"x:", "x:", "", "", ""},
  };
  for (const Case& c : cases) {
    const PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
  // Parts are cut to the Windows buffer sizes, never inside a character.
  const PathParts long_name = split_path("ab" + std::string(300, '\x95'));
  EXPECT_EQ(long_name.name.size(), 254u);  // "ab" and 126 double-byte characters; one more is 256

  const std::uint32_t drive = text("", 8), dir = text("", 256), name = text("", 256), ext = text("", 256);
  EXPECT_EQ(call(bi_splitpath, {text("c:\\x\\y.z"), drive, dir, 0, ext}), 1u);  // a null buffer is skipped
  EXPECT_EQ(read(drive), "c:");
  EXPECT_EQ(read(dir), "\\x\\");
  EXPECT_EQ(read(name), "");
  EXPECT_EQ(read(ext), ".z");
}

TEST_F(PathsAndChecksums, MakePath) {
  struct Case {
    std::string drive, directory, name, extension, path;
  } cases[] = {
      {"c", "\\games", "main", "c", "c:\\games\\main.c"},
      {"c:", "games\\", "main", ".c", "c:games\\main.c"},
      {"", "data/", "x", "", "data/x"},
      {"", "\x95\x5C", "x", "", "\x95\x5C\\x"},  // ends in 表, not in a separator
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(make_path(c.drive, c.directory, c.name, c.extension), c.path) << c.path;

  const std::uint32_t path = text("", 64);
  EXPECT_EQ(call(bi_makepath, {path, text("d"), 0, text("n"), text("e")}), 1u);
  EXPECT_EQ(read(path), "d:n.e");
}

TEST_F(PathsAndChecksums, ReferenceValues) {
  EXPECT_EQ(call(bi_hash32, {text("abc")}), 0x024A0126u);
  EXPECT_EQ(call(bi_hash32, {text("")}), 0u);
  EXPECT_EQ(call(bi_hash32, {0}), 0u);
  const std::uint32_t digits = text("123456789");
  EXPECT_EQ(call(bi_crc16, {digits, 9}), 0xFFFFD64Eu);
  EXPECT_EQ(call(bi_crc32, {digits, 9}), 0xFC891918u);
  EXPECT_EQ(call(bi_crc16, {digits, 0}), 0xFFFF0000u);
  EXPECT_EQ(call(bi_crc32, {digits, 0}), 0u);
  EXPECT_EQ(call(bi_crc32, {digits, static_cast<std::uint32_t>(-3)}), 0u);
}

// Adler-32 with A from 0 differs from zlib's (A from 1) by n in A and n(n+1)/2 in B; long
// input crosses the 5552-byte reduction runs.
TEST_F(PathsAndChecksums, Hash32OverLongInput) {
  std::string data(20000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(0x80 + i % 127);
  std::uint64_t a = 0, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(hash32(data), static_cast<std::uint32_t>(b << 16 | a));
}

}  // namespace
}  // namespace vorane::runtime::testing
