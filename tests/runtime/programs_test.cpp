// Programs and documents: the Windows runtime's command-line splitting, and exec, shell and
// wallpaper starting stub programs (in the current folder and on PATH) that record their
// arguments and descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "script_fixture.h"
#include "support/temp_dir.h"

namespace vorane::runtime {
namespace {

TEST(CommandLineSplit, FollowsTheRuntimesQuotingRules) {
  const std::string hyo = platform::utf8_to_cp932("表").value();
  struct Case {
    std::string line;
    bool with_program;
    std::vector<std::string> arguments;
  } cases[] = {
      {"prog a b", true, {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -v", true, {"C:\\Program Files\\x.exe", "-v"}},
      {"p \"a b\"  c", true, {"p", "a b", "c"}},
      {"p a\\\\\\\"b", true, {"p", "a\\\"b"}},   // 3 backslashes and a quote: one and a literal quote
      {"p a\\\\\"b c\"", true, {"p", "a\\b c"}},  // 2 and a quote: one, then quoting
      {"p a\\b", true, {"p", "a\\b"}},
      {"p \"a\"\"b\"", true, {"p", "a\"b"}},
      {"p \"\"", true, {"p", ""}},
      {"  ", true, {}},
      {hyo + "\" x\"", false, {hyo + " x"}},  // the trail byte escapes no quote
      {"a \"b", false, {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line, c.with_program), c.arguments) << c.line;
}

class ProgramTest : public testing::ScriptTest {
 protected:
  ProgramTest() {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    std::filesystem::create_directory(dir_ / "bin");
    ::setenv("PATH", ((dir_ / "bin") + ":" + saved_path_).c_str(), 1);
    // A descriptor the engine has open without close-on-exec must not reach the child.
    leaked_ = ::open("/dev/null", O_RDONLY);
    ::dup2(leaked_, 77);
  }
  ~ProgramTest() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::close(77);
    ::close(leaked_);
    set_desktop_session(false);
  }

  // A stub that writes "[arg]…", its standard descriptors' targets and whether it holds fd 77.
  void stub(const std::string& path) {
    dir_.write(path,
               "#!/bin/sh\n"
               "out=\"" + (dir_ / "record") + ".$$\"\n"
               "fds=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\"\n"
               "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo\n"
               "  echo \"$fds\"\n"
               "  test -e /proc/$$/fd/77 && echo fd77 || echo clean; } > \"$out.part\"\n"
               "mv \"$out.part\" \"$out\"\n");
    ::chmod((dir_ / path).c_str(), 0755);
  }
  // The record of one finished run of the stub (waited for: programs are not awaited). Each run
  // writes a file of its own, so runs started together lose nothing.
  std::string record() {
    for (int i = 0; i < 500; ++i) {
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("record.", 0) != 0 || name.find(".part") != std::string::npos) continue;
        std::string text = testing_support::read_file(entry.path().string());
        std::filesystem::remove(entry.path());
        return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  bool any_record() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      if (entry.path().filename().string().rfind("record.", 0) == 0) return true;
    return false;
  }

  testing_support::TempDir dir_;

 private:
  testing_support::CurrentDirectory in_scratch_{dir_.path()};
  std::string saved_path_;
  int leaked_ = -1;
};

constexpr char kNullStdio[] = "/dev/null\n/dev/null\n/dev/null\nclean\n";

TEST_F(ProgramTest, ExecRunsABareNameFromTheCurrentFolderWithoutAShell) {
  stub("tool");
  EXPECT_EQ(call(bi_exec, {text("tool a \"b c\" $(x);y")}), 1u);
  EXPECT_EQ(record(), std::string("[a][b c][$(x);y]\n") + kNullStdio);
  EXPECT_EQ(call(bi_exec, {text("no-such-program")}), 0u);
  EXPECT_EQ(call(bi_exec, {text("")}), 0u);
}

TEST_F(ProgramTest, ShellOpensUrlsAndDocumentsThroughXdgOpenAndRunsExecutables) {
  stub("bin/xdg-open");
  EXPECT_EQ(call(bi_shell, {0, text("https://example.org/?a=1&b"), 0}), 1u);
  EXPECT_EQ(record(), std::string("[https://example.org/?a=1&b]\n") + kNullStdio);
  dir_.write("doc.txt", "x");
  EXPECT_EQ(call(bi_shell, {text("OPEN"), text("doc.txt"), 0}), 1u);
  EXPECT_EQ(record(), "[" + (dir_ / "doc.txt") + "]\n" + kNullStdio);
  stub("run.sh");
  EXPECT_EQ(call(bi_shell, {text("open"), text("run.sh"), text("-x \"y z\"")}), 1u);
  EXPECT_EQ(record(), std::string("[-x][y z]\n") + kNullStdio);
  EXPECT_EQ(call(bi_shell, {text("print"), text("doc.txt"), 0}), 0u);
  EXPECT_EQ(call(bi_shell, {text("runas"), text("doc.txt"), 0}), 0u);
  EXPECT_EQ(call(bi_shell, {0, text("missing.txt"), 0}), 0u);
}

TEST_F(ProgramTest, WallpaperGoesToGsettingsOnlyWithADesktop) {
  stub("bin/gsettings");
  dir_.write("wall.png", "png");
  EXPECT_EQ(call(bi_wallpaper, {text("wall.png"), 1}), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(any_record());
  set_desktop_session(true);
  EXPECT_TRUE(set_wallpaper("wall.png", 2));
  // Three runs, in any order; each appends its line before the record appears.
  std::string seen;
  auto runs = [&] {
    int n = 0;
    for (std::size_t at = seen.find("[set]"); at != std::string::npos; at = seen.find("[set]", at + 1)) ++n;
    return n;
  };
  for (int i = 0; i < 3 && runs() < 3; ++i) seen += record();
  EXPECT_NE(seen.find("[set][org.gnome.desktop.background][picture-options][stretched]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("[picture-uri][file://" + (dir_ / "wall.png") + "]"), std::string::npos) << seen;
}

}  // namespace
}  // namespace vorane::runtime
