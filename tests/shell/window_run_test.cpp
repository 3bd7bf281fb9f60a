// The program with its frame window, on a virtual X server (xvfb-run): a run that ends by
// --timeout, a script's exit closing without the confirmation box, the placement written
// back, a second instance of the same folder leaving at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using vorane::testing_support::CommandRun;
using vorane::testing_support::read_file;
using vorane::testing_support::run_command;
using vorane::testing_support::TempDir;

// Runs a shell command line on its own virtual display; `vorane` in it is the program. Leak
// checking is off there: the window system's libraries, loaded and unloaded by SDL, leave
// blocks that cannot even be named; the headless runs check the engine's own memory.
CommandRun on_display(const std::string& script) {
  return run_command("ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 xvfb-run -a sh -c 'vorane=" +
                     std::string(VORANE_BINARY) + "; " + script + "' 2>&1");
}

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    game = dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\nTitle=Window test\n");
    game = dir / "g";
  }
  TempDir dir;
  std::string game;
};

TEST_F(WindowRun, TimeoutEndsTheRunWithStatus124) {
  dir.write("g/g/main.c", "#include \"vorane.h\"\nint main() { log_out(\"in a window\"); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  const CommandRun run = on_display("$vorane --log-stdout --timeout 1 " + game + "; echo status=$?");
  EXPECT_NE(run.out.find("in a window\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("status=124"), std::string::npos) << run.out;
  // The window opened at the screen size, centred, and that placement was written back.
  const std::string cfg = read_file(dir / "g/g.cfg");
  EXPECT_NE(cfg.find("WindowWidth=1280"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("WindowHeight=720"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("FullScreen=0"), std::string::npos) << cfg;
}

TEST_F(WindowRun, BothBackEndsPresentUpdates) {
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nint main() { int i; for (i = 0; i < 3; i++) { gfill(0, i * 10, 0, 10, 10, "
            "0xFF00FF00); log_out(\"update %d\", update(0)); } exit(); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  for (const char* direct3d : {"1", "0"}) {
    const std::string shots = dir / (std::string("shots") + direct3d);
    std::filesystem::create_directories(shots);
    const CommandRun run = on_display("$vorane --no-save --log-stdout --timeout 30 --set System.Direct3D=" +
                                      std::string(direct3d) + " --screenshot-dir " + shots + " " + game +
                                      "; echo status=$?");
    EXPECT_NE(run.out.find("update 1\nupdate 1\nupdate 1\nstatus=0"), std::string::npos) << run.out;
    // Three updates and the final frame.
    EXPECT_TRUE(std::filesystem::exists(shots + "/frame-00003.png")) << direct3d;
  }
}

TEST_F(WindowRun, ExitClosesWithoutAsking) {
  dir.write("g/g/main.c", "#include \"vorane.h\"\nint main() { exit(); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  // Confirmation is on by default: a box would keep the run open until the timeout.
  const CommandRun run = on_display("$vorane --no-save --timeout 20 " + game + "; echo status=$?");
  EXPECT_NE(run.out.find("status=0"), std::string::npos) << run.out;
}

TEST_F(WindowRun, SecondInstanceOfTheSameFolderLeaves) {
  dir.write("g/g/main.c", "#include \"vorane.h\"\nint main() { while (1) sleep(100); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  const CommandRun run = on_display("$vorane --no-save --timeout 3 " + game + " & sleep 1; $vorane --no-save --timeout 20 " +
                             game + "; echo second=$?; wait $!; echo first=$?");
  EXPECT_NE(run.out.find("second=0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("first=124"), std::string::npos) << run.out;
}

}  // namespace
