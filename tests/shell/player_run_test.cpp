// The player's services in whole runs of the program: the text stream of a headless script
// that draws, extends and hides lines; the saves' list of a run; and, on a virtual X server,
// the screenshot key, which the script never sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/oracles.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using vorane::testing_support::CommandRun;
using vorane::testing_support::have_program;
using vorane::testing_support::read_file;
using vorane::testing_support::run_command;
using vorane::testing_support::TempDir;

class PlayerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The SDK header is copied beside main.c so that the scripts' #include "vorane.h" finds it in
    // their own folder.
    dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\n");
    std::filesystem::create_directories(dir / "g/g");
    std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  }
  // The program with a private state and home folder.
  std::string vorane() const {
    // HOME and both XDG folders point into the temporary directory, so a run's saves, state and
    // settings start empty for each test and never touch the user's own; the prefixed assignments
    // apply only to the one command the shell runs.
    return "HOME=" + (dir / "home") + " XDG_STATE_HOME=" + (dir / "state") + " XDG_CONFIG_HOME=" + (dir / "home/.config") +
           " " + std::string(VORANE_BINARY);
  }
  TempDir dir;
};

// The value of a field in a JSON line as it is written ("key":value up to , or }).
std::string field(const std::string& line, const std::string& key) {
  // Returns "?" when the key is absent, so a missing field fails the comparison visibly instead of
  // reading past the line.
  const std::size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return "?";
  // The 3 skips the two quotes around the key and the colon: in {"text":"Hello","draws":3},
  // "draws" found at offset 17 gives start 17 + 5 + 3 = 25, the '3'.
  const std::size_t start = at + key.size() + 3;
  // A quoted value runs to the next quote, so "Hello" comes back without its quotes; an unquoted
  // one stops at the first comma or closing brace.
  if (line[start] == '"') return line.substr(start + 1, line.find('"', start + 1) - start - 1);
  return line.substr(start, line.find_first_of(",}", start) - start);
}

TEST_F(PlayerRun, TheTextStreamHasEachLineOnceWithWhereItWent) {
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\n"
            "int main() {\n"
            "  galloc(5, 200, 40, 24);\n"
            "  gtext(5, 0, 0, 15, \"never shown\");\n"           // a plane no copy brings to the screen
            "  gtext(0, 10, 10, 15, \"H\"); update(0);\n"        // a typewriter: the prefix grows
            "  gtext(0, 10, 10, 15, \"He\"); update(0);\n"
            "  gtext(0, 10, 10, 15, \"Hello\"); update(0);\n"
            "  gtext(0, 10, 10, 15, \"Hello\"); update(0);\n"    // drawn again, unchanged
            "  gtext(0, 10, 10, 15, \"World\"); update(0);\n"    // overwrites the line
            "  gtext(0, -900, 300, 15, \"off the screen\");\n"
            "  galloc(6, 300, 40, 24);\n"
            "  gtext(6, 4, 2, 15, \"\\x82\\xa0\\x80!\");\n"       // あ, then a byte that is no character
            "  gcopy(0, 100, 200, 6, 0, 0); update(0);\n"
            "  return 0; }\n");
  // The stream path is a plain string so it can be spliced into the command line.
  const std::string stream = dir / "text.jsonl";
  const CommandRun run =
      run_command(vorane() + " --headless --text-stream " + stream + " " + (dir / "g") + " 2>&1; echo status=$?");
  // echo status=$? runs after the program and puts its exit code into the captured text; ASSERT
  // stops the test here, since a failed run leaves no stream to read.
  ASSERT_NE(run.out.find("status=0"), std::string::npos) << run.out;
  std::istringstream in(read_file(stream));
  std::string hello;
  // The first line is the stream's header, read apart so the map below holds only text lines.
  std::getline(in, hello);
  EXPECT_EQ(hello, "{\"stream\":\"vorane-text\",\"version\":1,\"game\":\"g\"}");
  std::map<std::string, std::string> lines;  // text → line
  // Lines are keyed by their text, so two lines with the same text would keep only the later one.
  for (std::string line; std::getline(in, line);) lines[field(line, "text")] = line;
  // Seven distinct texts are drawn, but the test expects five lines: the growing prefixes H and He
  // are expected to end up in the single Hello line.
  ASSERT_EQ(lines.size(), 5u) << read_file(stream);
  EXPECT_EQ(field(lines["Hello"], "draws"), "3");
  EXPECT_EQ(field(lines["Hello"], "shown"), "true");
  EXPECT_EQ(field(lines["Hello"], "screen_x"), "10");
  EXPECT_EQ(field(lines["World"], "shown"), "true");
  EXPECT_EQ(field(lines["never shown"], "shown"), "false");
  EXPECT_EQ(field(lines["never shown"], "plane"), "5");
  EXPECT_EQ(field(lines["off the screen"], "inside"), "false");
  // The Shift-JIS あ comes back as UTF-8, and the stray 0x80 byte becomes the replacement character
  // EF BF BD.
  const std::string copied = lines["あ\xef\xbf\xbd!"];
  EXPECT_EQ(field(copied, "shown"), "true") << read_file(stream);
  // The copy lands at 100,200 and the text sits at 4,2 in its plane, so the expected screen
  // position is 104,202.
  EXPECT_EQ(field(copied, "screen_x"), "104");
  EXPECT_EQ(field(copied, "screen_y"), "202");
  EXPECT_EQ(field(copied, "face"), "ＭＳ ゴシック");
  EXPECT_EQ(field(copied, "height"), "16");
}

TEST_F(PlayerRun, AStreamThatCannotOpenEndsTheRunWithAReason) {
  dir.write("g/g/main.c", "int main() { return 0; }\n");
  // The parent folders of the stream path do not exist, so the stream cannot be opened.
  const CommandRun run = run_command(vorane() + " --headless --text-stream " + (dir / "no/such/dir/x") + " " + (dir / "g") +
                                     " 2>&1; echo status=$?");
  EXPECT_NE(run.out.find("cannot start the text stream"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("status=1"), std::string::npos) << run.out;
}

TEST_F(PlayerRun, SavesAreListedExportedAndImported) {
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nint block[4];\n"
            "int main() { block[0] = 7; sysfile(\"save.dat\", block, 16); sysio(1);\n"
            "  ini_seti(\"Scores\", \"Best\", 99, \"scores.ini\"); return 0; }\n");
  CommandRun run = run_command(vorane() + " --headless " + (dir / "g") + " 2>&1; echo status=$?");
  ASSERT_NE(run.out.find("status=0"), std::string::npos) << run.out;
  // --list-saves prints each save as its kind, a tab, then its path.
  run = run_command(vorane() + " --list-saves " + (dir / "g") + " 2>&1");
  EXPECT_NE(run.out.find("save\t" + (dir / "g/save.dat")), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ini\t"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("scores.ini"), std::string::npos) << run.out;

  run = run_command(vorane() + " --export-saves " + (dir / "saves.zip") + " " + (dir / "g") + " 2>&1; echo status=$?");
  EXPECT_NE(run.out.find("exported game/save.dat"), std::string::npos) << run.out;
  // Removing the save first means the file read at the end can only have come from the import.
  std::filesystem::remove(dir / "g/save.dat");
  run = run_command(vorane() + " --import-saves " + (dir / "saves.zip") + " " + (dir / "g") + " 2>&1; echo status=$?");
  EXPECT_NE(run.out.find("restored game/save.dat"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("status=0"), std::string::npos) << run.out;
  // 16 is the byte count the script passed to sysfile.
  EXPECT_EQ(read_file(dir / "g/save.dat").size(), 16u);
}

// F12 on a virtual X server: a PNG in the pictures folder, while the script, which polls the
// keyboard, sees its own key A but never F12.
TEST_F(PlayerRun, TheScreenshotKeySavesThePictureAndTheScriptNeverSeesIt) {
  VORANE_REQUIRE_ORACLE(have_program("xvfb-run"), "xvfb-run");
  VORANE_REQUIRE_ORACLE(have_program("xdotool"), "xdotool");
  // The title lets xdotool find the window by name, and the 320 × 180 screen keeps the window
  // small.
  dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\nTitle=Shot test\n[Screen]\nWidth=320\nHeight=180\n");
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nchar keys[256];\n"
            "int main() { int i; int f12 = 0; int a = 0;\n"
            "  gfill(0, 0, 0, 320, 180, 0xFF2040C0); update(0); log_out(\"ready\");\n"
            "  for (i = 0; i < 3000 && !a; i++) {\n"
            "    getkey(keys);\n"
            "    if (keys[0x7B] & 0x80) f12 = 1;\n"  // VK_F12
            "    if (keys[0x41] & 0x80) a = 1;\n"    // VK_A
            "    sleep(10); }\n"
            "  log_out(\"f12 %d a %d\", f12, a); exit(); return 0; }\n");
  const std::string log = dir / "log";
  // The display number comes from the shell's pid so that runs started together try different
  // displays. The shell waits up to 200 × 0.1 s for the script's "ready" before focusing the
  // window, then presses F12, then A. The script stops polling once it sees A and logs what it
  // saw.
  const CommandRun run = run_command(
      "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR=" + (dir / "pics") +
      " xvfb-run -a -n $((100 + $$ % 800)) sh -c '" + vorane() + " --no-save --log-stdout --timeout 30 " + (dir / "g") +
      " >" + log + " 2>&1 & pid=$!; i=0; while ! grep -q ready " + log +
      " && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done; "
      "w=$(xdotool search --name \"Shot test\" | head -1); xdotool windowfocus --sync $w; "
      "xdotool key F12; sleep 0.5; xdotool keydown a; sleep 0.3; xdotool keyup a; wait $pid; echo status=$?' 2>&1");
  const std::string out = read_file(log);
  // "f12 0 a 1" means the script saw A but never F12.
  EXPECT_NE(out.find("f12 0 a 1"), std::string::npos) << out << run.out;
  EXPECT_NE(out.find("screenshot saved as " + (dir / "pics/Vorane/g-")), std::string::npos) << out;
  std::size_t pictures = 0;
  // directory_iterator throws on a missing folder, hence the check; only non-empty PNG files are
  // counted.
  if (std::filesystem::exists(dir / "pics/Vorane"))
    for (const auto& e : std::filesystem::directory_iterator(dir / "pics/Vorane"))
      pictures += e.path().extension() == ".png" && std::filesystem::file_size(e.path()) > 0;
  // The test expects exactly one picture from the single F12 press.
  EXPECT_EQ(pictures, 1u);
}

}  // namespace
