// vorane-tool's archive trees: create → list → extract gives the same tree back, and names
// that cannot be stored, or that would leave the target folder, are refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "files_fixture.h"

namespace vorane::files {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

// Every regular file below `root`: relative path → bytes.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
  return files;
}

TEST(ArchiveTree, CreateListExtractGivesTheSameTree) {
  TempDir dir;
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
  dir.write("in/readme.txt", "hello");
  dir.write("in/Empty.dat", "");
  dir.write("in/bg/空.png", big);
  dir.write("in/bg/ソラ/Sky_1.png", "sky");
  dir.write("in/se/ｺｲﾝ.wav", "coin");

  std::string error;
  ASSERT_TRUE(create_archive_from_tree(dir / "out.bin", dir / "in", &error)) << error;
  const auto listed = list_archive(dir / "out.bin", &error);
  ASSERT_TRUE(listed) << error;
  std::vector<std::string> names;
  for (const auto& [name, size] : *listed) names.push_back(name);
  // Sorted by the lookup: letters folded (Empty after bg), ソ (0x835C) before 空 (0x8BF3).
  EXPECT_EQ(names, (std::vector<std::string>{"bg\\ソラ\\Sky_1.png", "bg\\空.png", "Empty.dat", "readme.txt",
                                             "se\\ｺｲﾝ.wav"}));
  EXPECT_EQ((*listed)[1].second, big.size());

  ASSERT_TRUE(extract_archive_to_tree(dir / "out.bin", dir / "back", &error)) << error;
  EXPECT_EQ(tree(dir / "back"), tree(dir / "in"));

  // The same tree gives the same bytes.
  ASSERT_TRUE(create_archive_from_tree(dir / "again.bin", dir / "in", &error)) << error;
  EXPECT_EQ(read_file(dir / "again.bin"), read_file(dir / "out.bin"));
}

TEST(ArchiveTree, NamesThatCannotBeStoredAreRefused) {
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"in/smile\xF0\x9F\x98\x80.txt", "code page 932"},
      {"in/back\\slash.txt", "backslash"},
      {"in/CASE.txt", "letter case"},  // beside case.txt
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("in/case.txt", "1");
    dir.write(c.file, "2");
    std::string error;
    EXPECT_FALSE(create_archive_from_tree(dir / "out.bin", dir / "in", &error)) << c.file;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST(ArchiveTree, ExtractionNeverLeavesTheFolder) {
  for (const char* name : {"..\\evil.txt", "a\\..\\..\\evil.txt", "\\evil.txt", "a\\\\b", "a/./b"}) {
    TempDir dir;
    dir.write("x.bin", build_archive({{"fine.txt", "ok"}, {name, "evil"}}, 1).value());
    std::string error;
    EXPECT_FALSE(extract_archive_to_tree(dir / "x.bin", dir / "out/inner", &error)) << name;
    EXPECT_FALSE(fs::exists(dir / "out")) << name;  // refused before anything was written
  }
}

TEST(ArchiveTree, DamagedArchiveIsReported) {
  TempDir dir;
  dir.write("x.bin", "VRN-ARC2 and nothing sensible");
  std::string error;
  EXPECT_FALSE(list_archive(dir / "x.bin", &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
  EXPECT_FALSE(extract_archive_to_tree(dir / "x.bin", dir / "out", &error));
}

}  // namespace
}  // namespace vorane::files
