// vorane-tool as an author runs it: exit statuses, files written, round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tools/tool_run.h"

namespace {

using vorane::testing_support::read_file;
using vorane::testing_support::TempDir;
using vorane::testing_support::tool;
using vorane::testing_support::ToolRun;

TEST(Tool, CompileReportsErrorsAndWritesTheListing) {
  TempDir dir;
  dir.write("good.c", "int g;\nint main() { g = 40 + 2; return g; }\n");
  dir.write("bad.c", "int main() { return undefined_name; }\n");
  ToolRun run = tool(dir.path(), "compile --listing good.c");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string listing = read_file(dir / "good.txt");
  EXPECT_EQ(listing.rfind(".file \"good.c\"\n", 0), 0u) << listing;
  EXPECT_NE(listing.find("\tenter\n"), std::string::npos);

  run = tool(dir.path(), "compile good.c bad.c");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("undefined_name"), std::string::npos) << run.err;

  EXPECT_EQ(tool(dir.path(), "compile missing.c").status, 1);
}

TEST(Tool, PackAndUnpackRoundTrip) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>("abcabcabd"[i % 9] + (i / 5000));
  dir.write("in.dat", data);
  ASSERT_EQ(tool(dir.path(), "pack in.dat packed.dat").status, 0);
  ASSERT_EQ(tool(dir.path(), "unpack packed.dat out.dat").status, 0);
  EXPECT_LT(read_file(dir / "packed.dat").size(), data.size());
  EXPECT_EQ(read_file(dir / "out.dat"), data);
  EXPECT_NE(tool(dir.path(), "unpack in.dat junk.dat").status, 0);  // not a compressed file
}

TEST(Tool, ArchiveCreateListExtract) {
  TempDir dir;
  dir.write("tree/bg/Sky.png", "sky");
  dir.write("tree/データ/背景.txt", "kanji name");
  dir.write("tree/main.c", "int main() { return 0; }\n");
  ASSERT_EQ(tool(dir.path(), "archive create data.bin tree").status, 0);
  const ToolRun list = tool(dir.path(), "archive list data.bin");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("Sky.png"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("背景.txt"), std::string::npos) << list.out;
  ASSERT_EQ(tool(dir.path(), "archive extract data.bin out").status, 0);
  EXPECT_EQ(read_file(dir / "out/bg/Sky.png"), "sky");
  EXPECT_EQ(read_file(dir / "out/データ/背景.txt"), "kanji name");
}

TEST(Tool, BuiltinsAndUsage) {
  TempDir dir;
  const ToolRun builtins = tool(dir.path(), "builtins");
  EXPECT_EQ(builtins.status, 0);
  EXPECT_EQ(std::count(builtins.out.begin(), builtins.out.end(), '\n'), 317);
  EXPECT_NE(builtins.out.find("234 strlen"), std::string::npos);
  EXPECT_EQ(tool(dir.path(), "no-such-subcommand").status, 2);
}

}  // namespace
