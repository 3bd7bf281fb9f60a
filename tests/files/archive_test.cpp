// Archive tables: the name comparison, writer and reader agreeing, and damaged or hostile
// tables refused without reading past what the file holds.
#include <gtest/gtest.h>

#include <cstring>

#include "files_fixture.h"

namespace vorane::files {
namespace {

TEST(ArchiveNames, CompareFoldsAsciiOnlyAndKeepsDoubleByteCharactersWhole) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"BG\\SKY.PNG", "bg\\sky.png", 0},
      {"bg/sky.png", "bg\\sky.png", 0},         // either separator
      {"a", "ab", -1},
      {"_", "a", -1},                           // letters fold down: '_' (0x5F) sorts before 'a'
      {"Z", "_", 1},
      {"z", "\xB1", -1},                        // half-width katakana is a single byte, not folded
      {"\xB1", "\x83\x41", -1},                 // any double-byte character after every single byte
      {"\x83\x5C", "\x83\x5D", -1},             // ソ vs ゾ: trail bytes compare inside the unit
      {"\x83\x5C" "a", "\x83\x5C" "A", 0},      // the trail 0x5C is not a separator or a letter
      {"\x82\x60", "\x82\x81", -1},             // full-width Ａ and ａ are different characters
  };
  for (const Case& c : cases) {
    const int forward = compare_names(c.a, c.b);
    EXPECT_EQ((forward > 0) - (forward < 0), c.sign) << c.a << " vs " << c.b;
    const int backward = compare_names(c.b, c.a);
    EXPECT_EQ((backward > 0) - (backward < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ArchiveIndexTest, WriterAndReaderAgreeOnEveryMember) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"b.txt", "bee"}, {"A\\z.bin", std::string("\0\1\2", 3)}, {cp("背景\\空.png"), "sky"}, {"empty", ""}};
  const std::string archive = build_archive(members, 77).value();
  ASSERT_EQ(archive.compare(0, 8, "VRN-ARC2"), 0);

  ArchiveIndex index;
  ASSERT_EQ(parse_archive(bytes_of(archive), index), ArchiveStatus::ok);
  ASSERT_EQ(index.count(), members.size());
  for (std::size_t k = 1; k < index.count(); ++k) EXPECT_LT(compare_names(index.entry(k - 1).name, index.entry(k).name), 0);
  for (const auto& [name, data] : members) {
    const std::optional<ArchiveEntry> e = index.find(name);
    ASSERT_TRUE(e) << name;
    EXPECT_EQ(archive.substr(e->offset, e->size), data);
  }
  EXPECT_TRUE(index.find("a\\Z.BIN"));
  EXPECT_FALSE(index.find("b.tx"));
  EXPECT_FALSE(index.find("b.txt2"));

  // The table is masked: no plain copy of the entry count (4) follows the seed.
  std::uint32_t count_field;
  std::memcpy(&count_field, archive.data() + 12, 4);
  EXPECT_NE(count_field, 4u);
}

TEST(ArchiveIndexTest, EmptyArchive) {
  ArchiveIndex index;
  ASSERT_EQ(parse_archive(bytes_of(build_archive({}, 5).value()), index), ArchiveStatus::ok);
  EXPECT_EQ(index.count(), 0u);
  EXPECT_FALSE(index.find("x"));
}

TEST(ArchiveIndexTest, WriterRefusesNamesTheLookupCannotTellApart) {
  std::string error;
  EXPECT_FALSE(build_archive({{"Readme.TXT", "1"}, {"readme.txt", "2"}}, 0, &error));
  EXPECT_NE(error.find("letter case"), std::string::npos);
  EXPECT_FALSE(build_archive({{"", "1"}}, 0, &error));
}

// Rewrites one unmasked field of a valid archive (word k of the table, counting the entry
// count as -2 and the name-block size as -1) and masks it again.
std::string with_field(std::string archive, int k, std::uint32_t value) {
  std::uint32_t seed;
  std::memcpy(&seed, archive.data() + 8, 4);
  std::uint32_t state = seed, mask = 0;
  for (int i = -2; i <= k; ++i) mask = mask_step(state);
  const std::uint32_t masked = value ^ mask;
  std::memcpy(archive.data() + 20 + 4 * k, &masked, 4);
  return archive;
}

TEST(ArchiveIndexTest, DamagedAndHostileTablesAreRefused) {
  const std::string good = build_archive({{"a", "AAAA"}, {"b", "BB"}}, 9).value();
  // Layout: header 20, table 24 (entries a, b), names "a\0b\0" (4), data AAAA BB: 54 bytes.
  ASSERT_EQ(good.size(), 54u);
  std::string bad_magic = good;
  bad_magic[7] = '1';
  std::string unterminated = good;
  unterminated[47] = 'x';  // the NUL after "b", the last byte of the name block
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"short header", good.substr(0, 19)},
      {"wrong magic", bad_magic},
      {"table cut short", good.substr(0, 30)},
      {"count of 2^32-1 entries", with_field(good, -2, 0xFFFFFFFFu)},
      {"count whose table wraps 32 bits", with_field(good, -2, 0x15555556u)},
      {"name block past the end", with_field(good, -1, 0x7FFFFFFFu)},
      {"name offset outside the block", with_field(good, 3, 4)},
      {"data offset past the end", with_field(good, 1, 60)},
      {"data size past the end", with_field(good, 2, 100)},
      {"offset + size wrapping 32 bits", with_field(good, 1, 0xFFFFFFF0u)},
      {"unterminated last name", unterminated},
      {"unsorted names", with_field(with_field(good, 0, 2), 3, 0)},
      {"duplicate names", with_field(good, 3, 0)},
  };
  for (const auto& c : cases) {
    ArchiveIndex index;
    EXPECT_EQ(parse_archive(bytes_of(c.bytes), index), ArchiveStatus::damaged) << c.what;
  }
}

}  // namespace
}  // namespace vorane::files
