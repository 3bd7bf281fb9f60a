// vorane-tool as an author runs it: exit statuses, files written, round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
  // rfind with a start position of 0 can only match at offset 0, so this checks that the listing
  // written beside the source as good.txt opens with the .file line.
  EXPECT_EQ(listing.rfind(".file \"good.c\"\n", 0), 0u) << listing;
  EXPECT_NE(listing.find("\tenter\n"), std::string::npos);

  // The run covers both files and exits 1 as a whole because bad.c fails, even though good.c
  // compiles.
  run = tool(dir.path(), "compile good.c bad.c");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("undefined_name"), std::string::npos) << run.err;

  // A source that does not exist is a failure (1), not a usage error (2).
  EXPECT_EQ(tool(dir.path(), "compile missing.c").status, 1);
}

// Errors as editors read them; --all goes on at the next declaration; --warn points out a
// UTF-8 file without its byte-order mark.
TEST(Tool, CompileDiagnosticsForEditors) {
  TempDir dir;
  dir.write("src/two.c", "int main()\n{\n  for (int i = 0; i < 3; i++) ;\n  return 0;\n}\nint f() { return nothing; }\n");
  dir.write("utf8.c", "char *name = \"\xE8\x83\x8C\xE6\x99\xAF.png\";\nint main() { return 0; }\n");
  ToolRun run = tool(dir.path(), "compile src/two.c");
  EXPECT_EQ(run.status, 1);
  // Only the first error is reported without --all. Column 12 is the i after "  for (int ". The
  // echoed source line gains two leading spaces, and ■ is inserted before the column it points at.
  const std::string first = "src/two.c:3:12: error: 表达式描述有误 [bad expression]\n    for (int ■i = 0; i < 3; i++) ;\n";
  EXPECT_EQ(run.err, first);
  run = tool(dir.path(), "compile --all src/two.c");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, first + "src/two.c:6:27: error: 未定义的字符串 [undefined name or struct tag]\n  int f() { return nothing; ■}\n");
  run = tool(dir.path(), "compile --warn utf8.c");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("utf8.c:1:1: warning: the file reads as UTF-8"), std::string::npos) << run.err;
  // Prefixing the byte-order mark EF BB BF to the same bytes leaves stderr completely empty.
  dir.write("marked.c", "\xEF\xBB\xBF" + read_file(dir / "utf8.c"));
  EXPECT_EQ(tool(dir.path(), "compile --warn marked.c").err, "");
  // Calls with fewer argument words than the prototype: built-ins and the script's own.
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "vorane.h");
  dir.write("short.c",
            "#include \"vorane.h\"\nint add(int a, int b) { return a + b; }\n"
            "int main() {\n  gload(0);\n  log_out(\"%d\", 1);\n  return add(1) + add(1, 2);\n}\n");
  run = tool(dir.path(), "compile --warn short.c");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "short.c:4: warning: gload takes 2 argument words; this call passes 1\n"
            "short.c:6: warning: add takes 2 argument words; this call passes 1\n");
  // Without --warn the same file compiles with nothing on stderr, so argument-count warnings only
  // appear under --warn.
  EXPECT_EQ(tool(dir.path(), "compile short.c").err, "");
  // A missing include is placed at the line that names it.
  dir.write("includes.c", "int a;\n#include \"absent.h\"\nint main() { return 0; }\n");
  EXPECT_EQ(tool(dir.path(), "compile includes.c").err, "includes.c:2: error: 打开文件失败了 (absent.h) [cannot open the file]\n");
}

TEST(Tool, PackAndUnpackRoundTrip) {
  TempDir dir;
  std::string data;
  // A 9-byte cycle whose letters shift up by one every 5000 bytes gives 20 repetitive segments.
  // For example, i = 5000 takes index 5000 % 9 = 5, which is 'b' + 1 = 'c'.
  for (int i = 0; i < 100000; ++i) data += static_cast<char>("abcabcabd"[i % 9] + (i / 5000));
  dir.write("in.dat", data);
  ASSERT_EQ(tool(dir.path(), "pack in.dat packed.dat").status, 0);
  ASSERT_EQ(tool(dir.path(), "unpack packed.dat out.dat").status, 0);
  EXPECT_LT(read_file(dir / "packed.dat").size(), data.size());
  EXPECT_EQ(read_file(dir / "out.dat"), data);
  // Unpacking a file that is not packed output must fail, with any non-zero status.
  EXPECT_NE(tool(dir.path(), "unpack in.dat junk.dat").status, 0);  // not a compressed file
}

TEST(Tool, ArchiveCreateListExtract) {
  TempDir dir;
  dir.write("tree/bg/Sky.png", "sky");
  dir.write("tree/データ/背景.txt", "kanji name");
  dir.write("tree/main.c", "int main() { return 0; }\n");
  // Entries are stored relative to tree, since extracting into out yields out/bg/Sky.png.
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
  // The exact count of 317 newline-terminated lines means any change in the listing's length fails
  // this test.
  EXPECT_EQ(std::count(builtins.out.begin(), builtins.out.end(), '\n'), 317);
  EXPECT_NE(builtins.out.find("234 strlen"), std::string::npos);
  // An unknown subcommand is a usage error, 2, kept apart from the 1 used for failures.
  EXPECT_EQ(tool(dir.path(), "no-such-subcommand").status, 2);
}

// The committed reference is what the tool writes now; `doc` writes those three files and no others,
// and never through a link that leads out of the folder.
TEST(Tool, DocWritesTheCommittedReference) {
  TempDir dir;
  const ToolRun run = tool(dir.path(), "doc out");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> written;
  // directory_iterator gives no fixed order, so the names are sorted before being compared.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"builtins.md", "configuration.md", "messages.md"}));
  for (const std::string& name : written)
    EXPECT_EQ(read_file(dir / ("out/" + name)), read_file(std::string(VORANE_SOURCE_DIR) + "/docs/" + name))
        << "docs/" << name << " is stale: run vorane-tool doc docs";

  EXPECT_EQ(tool(dir.path(), "doc").status, 2);
  // doc with no folder is usage (2), while a folder whose parents do not exist is a failure (1).
  EXPECT_EQ(tool(dir.path(), "doc missing/parent/out").status, 1);
  dir.write("elsewhere.md", "keep");
  std::filesystem::create_directory(dir / "linked");
  // builtins.md inside linked is a symlink to a file outside the folder. doc must fail with 1 and
  // leave the target holding "keep".
  std::filesystem::create_symlink(dir / "elsewhere.md", dir / "linked/builtins.md");
  EXPECT_EQ(tool(dir.path(), "doc linked").status, 1);
  EXPECT_EQ(read_file(dir / "elsewhere.md"), "keep");
}

}  // namespace
