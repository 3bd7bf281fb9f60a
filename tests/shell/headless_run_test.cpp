// Whole headless runs of the program: an ending signal while a thread is suspended, a screen
// the machine cannot hold, the screenshot folder, and the demo's configuration left as it is.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using vorane::testing_support::CommandRun;
using vorane::testing_support::read_file;
using vorane::testing_support::run_command;
using vorane::testing_support::TempDir;

class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\n");
    std::filesystem::create_directories(dir / "g/g");
    std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  }
  CommandRun run(const std::string& arguments) {
    return run_command(std::string(VORANE_BINARY) + " --headless " + arguments + " " + (dir / "g") + " 2>&1; echo status=$?");
  }
  TempDir dir;
};

TEST_F(HeadlessRun, EndingSignalsEndARunWhoseThreadsWaitSuspended) {
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nint idle(int n) { return 0; }\n"
            "int main() { thd_begin(idle, 0, 1, 0); log_out(\"ready\"); thd_suspend(0); return 0; }\n");
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(signal);
    const std::string log = dir / "log";
    // The old log goes first: an earlier run's "ready" must not count for this one.
    const CommandRun ended = run_command(
        "rm -f " + log + "; " + std::string(VORANE_BINARY) + " --headless --log-stdout --timeout 30 " + (dir / "g") +
        " >" + log + " 2>&1 & pid=$!; i=0; while ! grep -q ready " + log +
        " 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done; kill -" + signal + " $pid; wait $pid; echo status=$?");
    EXPECT_NE(ended.out.find("status=0"), std::string::npos) << ended.out << read_file(log);
  }
}

TEST_F(HeadlessRun, AScreenTooLargeToHoldIsRefusedWithAMessage) {
  dir.write("g/g/main.c", "int main() { return 0; }\n");
  for (const char* size : {"--set Screen.Width=99999 --set Screen.Height=99999", "--set Screen.Width=70000",
                           "--set Screen.Height=-5"}) {
    SCOPED_TRACE(size);
    const CommandRun refused = run(size);
    EXPECT_NE(refused.out.find("cannot be shown"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("status=1"), std::string::npos) << refused.out;
  }
}

TEST_F(HeadlessRun, TheScreenshotFolderIsMadeAndAFailedScreenshotFailsTheRun) {
  dir.write("g/g/main.c", "#include \"vorane.h\"\nint main() { update(0); update(0); return 0; }\n");
  const CommandRun made = run("--screenshot-dir " + (dir / "shots/deep/er"));
  EXPECT_NE(made.out.find("status=0"), std::string::npos) << made.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "shots/deep/er/frame-00002.png"));

  // A folder under a plain file can be neither made nor written.
  dir.write("file", "x");
  const CommandRun failed = run("--screenshot-dir " + (dir / "file/shots"));
  EXPECT_NE(failed.out.find("status=1"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("screenshot"), std::string::npos) << failed.out;
  // Said once, not once per frame.
  EXPECT_EQ(failed.out.find("screenshot"), failed.out.rfind("screenshot")) << failed.out;
}

// A built-in that runs for a minute (a polygon of a million edges, each crossing every row)
// holds the run past its --timeout; the end's deadline ends the process with the timeout's
// status all the same.
TEST_F(HeadlessRun, ALongBuiltinCannotOutliveTheTimeout) {
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nint main() { int *p, n; p = malloc(8000000);\n"
            "p[0] = 100; p[1] = 0; p[2] = 1200; p[3] = 719;\n"
            "for (n = 4; n < 2000000; n = n * 2) memcpy(p + n, p, (n < 1000000 ? n : 2000000 - n) * 4);\n"
            "log_out(\"drawing\"); gpoly(0, p, 1000000, 0xFFFFFFFF); log_out(\"drawn\"); return 0; }\n");
  const CommandRun run = this->run("--log-stdout --timeout 2");
  EXPECT_NE(run.out.find("drawing"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("drawn"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("did not let the run end"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("status=124"), std::string::npos) << run.out;
}

// Running the bundled demo leaves its tracked configuration as it is: the placement goes to
// the per-user file.
TEST(DemoRun, KeepsThePlacementOutOfTheGameFolder) {
  TempDir home;
  const std::string demo_cfg = std::string(VORANE_SOURCE_DIR) + "/examples/demo/demo.cfg";
  const std::string before = read_file(demo_cfg);
  const CommandRun run = run_command("XDG_CONFIG_HOME=" + home.path() + " " + VORANE_BINARY + " --headless --timeout 1 " +
                                     VORANE_SOURCE_DIR + "/examples/demo 2>&1; echo status=$?");
  EXPECT_NE(run.out.find("status=124"), std::string::npos) << run.out;
  EXPECT_EQ(read_file(demo_cfg), before);
  EXPECT_NE(read_file(home / "Vorane/Demo/configure.cfg").find("WindowWidth="), std::string::npos);
}

}  // namespace
