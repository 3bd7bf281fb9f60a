// vorane's command line, parsed and as the running program answers it.
#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>

#include "shell/shell.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace vorane::shell {
namespace {

std::optional<CommandLine> parse(std::vector<const char*> args, std::string* error) {
  args.insert(args.begin(), "vorane");
  return parse_command_line(static_cast<int>(args.size()), args.data(), error);
}

TEST(CommandLine, GoodArguments) {
  std::string error;
  auto line = parse({"--headless", "--set", "Screen.Width=640", "game", "--set=General.Error=0", "--log-stdout",
                     "--script", "x\\y.c", "--timeout=2.5", "--screenshot-dir", "shots", "--name", "n", "--cd-root", "/cd",
                     "--soundfont=/sf/gm.sf2", "--engine=interpreter"},
                    &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->game_dir, "game");
  EXPECT_TRUE(line->headless);
  EXPECT_TRUE(line->log_stdout);
  EXPECT_FALSE(line->print_config);
  EXPECT_EQ(line->overrides, (std::vector<std::string>{"Screen.Width=640", "General.Error=0"}));
  EXPECT_EQ(line->script, "x\\y.c");
  EXPECT_DOUBLE_EQ(line->timeout_seconds, 2.5);
  EXPECT_EQ(line->screenshot_dir, "shots");
  EXPECT_EQ(line->name, "n");
  EXPECT_EQ(line->cd_root, "/cd");
  EXPECT_EQ(line->soundfont, "/sf/gm.sf2");
  EXPECT_EQ(line->engine, "interpreter");

  line = parse({}, &error);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->game_dir, ".");
}

TEST(CommandLine, BadArguments) {
  const std::vector<std::vector<const char*>> cases = {
      {"--bogus"}, {"a", "b"}, {"--set"}, {"--timeout", "0"}, {"--timeout", "soon"}, {"--headless=1"}, {"--script"},
      {"--soundfont"}, {"--engine", "fast"},
  };
  for (const auto& args : cases) {
    std::string error;
    EXPECT_FALSE(parse(args, &error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

// Runs the real program; returns its exit status and stdout.
int run_vorane(const std::string& args, std::string* out) {
  const testing_support::CommandRun run = testing_support::run_command(std::string(VORANE_BINARY) + " " + args + " 2>/dev/null");
  *out += run.out;
  return run.status;
}

TEST(Program, PrintConfigOfAFolderWithoutConfiguration) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "mygame");
  std::string out;
  ASSERT_EQ(run_vorane("--print-config " + (dir / "mygame"), &out), 0);
  for (const char* line : {"Screen.Width=1280\n", "Screen.Height=720\n", "Screen.Depth=24\n",
                           "General.FileSystem=1\n", "script_dir=mygame\\\n", "start_script=main.c\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // Printing the configuration writes nothing.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "mygame"));
}

TEST(Program, RunWritesThePlacementBackAndSaysWhenItCannot) {
  testing_support::TempDir dir;
  dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\n[Window]\nWindowLeft=7\n");
  dir.write("g/g/main.c", "int main() { return 0; }\n");
  dir.write("h/h/main.c", "int main() { return 0; }\n");
  std::string out;
  EXPECT_EQ(run_vorane("--headless " + (dir / "g"), &out), 0);
  EXPECT_NE(testing_support::read_file(dir / "g/g.cfg").find("WindowLeft=7"), std::string::npos);
  EXPECT_NE(testing_support::read_file(dir / "g/g.cfg").find("FullScreen=0"), std::string::npos);

  // An unwritable configuration path still ends the run cleanly.
  std::filesystem::create_directories(dir / "h/configure.cfg");
  EXPECT_EQ(run_vorane("--headless --set General.FileSystem=3 " + (dir / "h"), &out), 0);

  // Without a start script the run fails instead of waiting for threads that never start.
  EXPECT_EQ(run_vorane("--headless --script none.c " + (dir / "g"), &out), 1);
}

// --script takes a path as the shell gives it: relative to the folder vorane starts in, or
// absolute. The script's folder holds its includes and modules, read from disk even where the
// game reads archives only (no configuration: FileSystem 1).
TEST(Program, ScriptOptionRunsAFileFromDisk) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "g");
  const std::string main_c = "#include \"vorane.h\"\n#include \"words.h\"\nint main() { log_out(WORDS); return 0; }\n";
  for (const char* folder : {"g/g/", "work/", "g/tests/"}) {
    dir.write(std::string(folder) + "main.c", main_c);
    dir.write(std::string(folder) + "words.h", std::string("#define WORDS \"from ") + folder + "\"\n");
    std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / (std::string(folder) + "vorane.h"));
  }
  struct Case {
    std::string arguments;  // run in `dir`
    int status;
    std::string out;        // stdout of a run that ends well (a failed one's holds its messages)
  } cases[] = {
      {"g", 1, ""},  // the game's own g/g/main.c is not an archive member
      {"--script g/g/main.c g", 0, "from g/g/\n"},
      {"--script work/main.c g", 0, "from work/\n"},
      {"--script " + (dir / "work/main.c") + " g", 0, "from work/\n"},
      {"--script ./g/../g/tests/main.c g", 0, "from g/tests/\n"},
      {"--script work/none.c g", 1, ""},
      {"--script work/ g", 2, ""},
      {"--script work/.. g", 2, ""},
  };
  for (const Case& c : cases) {
    const testing_support::CommandRun run = testing_support::run_command(
        "cd " + dir.path() + " && " + VORANE_BINARY + " --headless --log-stdout --no-save " + c.arguments + " 2>/dev/null");
    EXPECT_EQ(run.status, c.status) << c.arguments;
    if (c.status == 0) {
      EXPECT_EQ(run.out, c.out) << c.arguments;
    }
  }
}

TEST(Program, ExitStatusTwoForBadArguments) {
  std::string out;
  EXPECT_EQ(run_vorane("--bogus", &out), 2);
  EXPECT_EQ(run_vorane("/no/such/folder/anywhere", &out), 2);
  EXPECT_EQ(run_vorane("--print-config --set Screen.Nope=1 .", &out), 2);
}

}  // namespace
}  // namespace vorane::shell
