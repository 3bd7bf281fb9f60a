// The program with its frame window, on a virtual X server (xvfb-run): a run that ends by
// --timeout, a script's exit closing without the confirmation box, the placement written
// back, a second instance of the same folder leaving at once, ending signals and a window
// destroyed by another client ending the run in order, input from another X client, the debug
// output window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/oracles.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "graphics/graphics.h"
#include "text/text.h"

namespace {

using vorane::testing_support::CommandRun;
using vorane::testing_support::have_program;
using vorane::testing_support::read_file;
using vorane::testing_support::run_command;
using vorane::testing_support::TempDir;

// Runs a shell command line on its own virtual display, with SDL's dummy audio driver (a test
// machine may have no sound device); `vorane` in it is the program. Leak checking is off
// there: the window system's libraries, loaded and unloaded by SDL, leave blocks that cannot
// even be named; the headless runs check the engine's own memory.
CommandRun on_display(const std::string& script) {
  // The search for a free display starts at a number of this shell's own, so that runs started
  // together (two checkouts testing at once) do not race for the same one.
  return run_command("ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 SDL_AUDIODRIVER=dummy xvfb-run -a -n $((100 + $$ % 800)) sh -c 'vorane=" +
                     std::string(VORANE_BINARY) + "; " + script + "' 2>&1");
}

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    VORANE_REQUIRE_ORACLE(have_program("xvfb-run"), "xvfb-run");
    game = dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\nTitle=Window test\n");
    game = dir / "g";
  }
  TempDir dir;
  std::string game;
};

TEST_F(WindowRun, TimeoutEndsTheRunWithStatus124) {
  dir.write("g/g/main.c", "#include \"vorane.h\"\nint main() { log_out(\"in a window\"); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  // Long enough for the window to open and the script to log on a loaded machine.
  const CommandRun run = on_display("$vorane --log-stdout --timeout 5 " + game + "; echo status=$?");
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

// Starts the game in the background with its log in a file and waits (at most 20 s) until the
// script has logged "ready"; `$pid` is the run. The old log goes first: the new run empties it
// only once it has started, and an earlier run's "ready" must not count.
std::string start_when_ready(const std::string& game, const std::string& log) {
  return "rm -f " + log + "; $vorane --log-stdout --timeout 30 " + game + " >" + log + " 2>&1 & pid=$!; i=0; " +
         "while ! grep -q ready " + log + " 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done; ";
}

// The second run of a folder leaves (status 0) while the first, started and ready, goes on
// until a signal ends it.
TEST_F(WindowRun, SecondInstanceOfTheSameFolderLeaves) {
  dir.write("g/g/main.c", "#include \"vorane.h\"\nint main() { log_out(\"ready\"); while (1) sleep(100); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  const CommandRun run = on_display(start_when_ready(game, dir / "log") + "$vorane --no-save --timeout 20 " + game +
                                    "; echo second=$?; kill -0 $pid && echo first-running; kill -TERM $pid; wait $pid; "
                                    "echo first=$?");
  EXPECT_NE(run.out.find("second=0\nfirst-running\nfirst=0"), std::string::npos) << run.out << read_file(dir / "log");
}

// With the confirmation on and the script waiting suspended, each ending signal closes as a
// confirmed close: no box, status 0, the placement written back.
TEST_F(WindowRun, EndingSignalsCloseInOrderWithoutAsking) {
  dir.write("g/g/main.c", "#include \"vorane.h\"\nint main() { log_out(\"ready\"); thd_suspend(0); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(dir / "g/g.cfg");
    dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\n[Option]\nConfirmation=1\n");
    const CommandRun run = on_display(start_when_ready(game, dir / "log") + "kill -" + signal + " $pid; wait $pid; echo status=$?");
    EXPECT_NE(run.out.find("status=0"), std::string::npos) << run.out << read_file(dir / "log");
    EXPECT_NE(read_file(dir / "g/g.cfg").find("WindowWidth=1280"), std::string::npos);
  }
}

TEST_F(WindowRun, AWindowDestroyedFromOutsideEndsTheRunAsAClose) {
  VORANE_REQUIRE_ORACLE(have_program("xdotool"), "xdotool");
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nint main() { log_out(\"ready\"); for (;;) { gfill(0, 0, 0, 64, 64, 0xFF0000FF); "
            "update(0); sleep(10); } return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  for (const char* direct3d : {"1", "0"}) {
    SCOPED_TRACE(direct3d);
    dir.write("g/g.cfg", std::string("[General]\nInheritance=0\nFileSystem=3\n[System]\nDirect3D=") + direct3d + "\n");
    const CommandRun run = on_display(start_when_ready(game, dir / "log") +
                                      "xdotool search --pid $pid | while read w; do xdotool windowclose $w; done; "
                                      "wait $pid; echo status=$?");
    EXPECT_NE(run.out.find("status=0"), std::string::npos) << run.out << read_file(dir / "log");
    EXPECT_NE(read_file(dir / "g/g.cfg").find("WindowWidth=1280"), std::string::npos);
  }
}

// Keys, clicks and pointer moves made by another X client reach the script through getkey
// and getpoint, mapped from a 640 × 360 client area onto a 320 × 180 logical screen, and
// cur_setpos moves the X pointer.
TEST_F(WindowRun, InputFromTheXServerReachesTheScript) {
  VORANE_REQUIRE_ORACLE(have_program("xdotool"), "xdotool");
  dir.write("g/g.cfg",
            "[General]\nInheritance=0\nFileSystem=3\nTitle=Input test\n[Screen]\nWidth=320\nHeight=180\n"
            "[Window]\nResize=1\nWindowWidth=640\nWindowHeight=360\n");
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nchar keys[256]; int pt[4];\n"
            "int main() { int key = 0; int click = 0; int moved = 0; int i;\n"
            "  log_out(\"ready\");\n"
            "  for (i = 0; i < 3000 && !(key && click); i++) {\n"
            "    if (getkey(keys) && (keys[0x41] & 0x80) && !key) { key = 1; log_out(\"key A\"); }\n"
            "    getpoint(pt);\n"
            "    if (pt[0] == 160 && pt[1] == 90 && !moved) { moved = 1; log_out(\"pointer at 160 90\"); }\n"
            "    if ((pt[3] & 0x10000) && !click) { click = 1; log_out(\"click at %d %d\", pt[0], pt[1]); }\n"
            "    sleep(10);\n"
            "  }\n"
            "  cur_setpos(40, 30); getpoint(pt); log_out(\"set %d %d\", pt[0], pt[1]);\n"
            "  while (1) sleep(100); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  const std::string log = dir / "log";
  const CommandRun run = on_display(
      start_when_ready(game, log) +
      "w=$(xdotool search --name \"Input test\" | head -1); xdotool windowfocus --sync $w; "
      "xdotool mousemove --window $w 320 180; sleep 0.5; xdotool keydown a; sleep 0.3; xdotool keyup a; xdotool click 1; "
      "i=0; while ! grep -q ^set " + log + " && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; sleep 0.3; "
      "wx=$(xdotool getwindowgeometry --shell $w | sed -n s/^X=//p); "
      "wy=$(xdotool getwindowgeometry --shell $w | sed -n s/^Y=//p); "
      "px=$(xdotool getmouselocation --shell | sed -n s/^X=//p); "
      "py=$(xdotool getmouselocation --shell | sed -n s/^Y=//p); "
      "echo pointer=$((px - wx)),$((py - wy)); kill -TERM $pid; wait $pid");
  const std::string out = read_file(log);
  EXPECT_NE(out.find("pointer at 160 90\n"), std::string::npos) << out << run.out;
  EXPECT_NE(out.find("key A\n"), std::string::npos) << out << run.out;
  EXPECT_NE(out.find("click at 160 90\n"), std::string::npos) << out << run.out;
  EXPECT_NE(out.find("set 40 30\n"), std::string::npos) << out << run.out;
  EXPECT_NE(run.out.find("pointer=80,60"), std::string::npos) << run.out << out;
}

// DebugMode's "Debug Output" window: hidden at first, F8 in the frame window shows it, Alt+X
// hides it, F8 in the window itself toggles it; none of it ends the run.
TEST_F(WindowRun, TheDebugWindowShowsAndHides) {
  VORANE_REQUIRE_ORACLE(have_program("xdotool"), "xdotool");
  dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\nTitle=Debug test\nDebugMode=1\n");
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nint main() { int i; for (i = 0; i < 50; i++) log_out(\"line %d\", i);\n"
            "  log_out(\"ready\"); while (1) sleep(100); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  const std::string log = dir / "log";
  const std::string shown = "xdotool search --onlyvisible --name \"Debug Output\" >/dev/null && echo shown || echo hidden; ";
  const CommandRun run = on_display(
      start_when_ready(game, log) + "echo at-start; " + shown +
      "w=$(xdotool search --name \"Debug test\" | head -1); xdotool windowfocus --sync $w; xdotool key F8; sleep 0.5; " +
      shown + "d=$(xdotool search --name \"Debug Output\" | head -1); xdotool windowfocus --sync $d; "
      "xdotool key alt+x; sleep 0.5; " + shown +
      "xdotool windowfocus --sync $w; xdotool key F8; sleep 0.5; xdotool windowfocus --sync $d; xdotool key F8; sleep 0.5; " +
      shown + "kill -TERM $pid; wait $pid; echo status=$?");
  EXPECT_NE(run.out.find("at-start\nhidden\nshown\nhidden\nhidden\nstatus=0"), std::string::npos) << run.out << read_file(log);
}

// True when the screen (a P6 picture from xwdtopnm) shows `line` as the text code draws it in
// the dialog font, black on white, somewhere.
bool screen_shows(const std::string& ppm, vorane::text::TextBytes line, std::string* why) {
  // P6: width, height, the largest sample, then RGB samples of one byte, or two (big-endian)
  // above 255 (xwdtopnm writes 65535); netpbm writes no comments.
  int width = 0, height = 0, maximum = 0, consumed = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3 || maximum <= 0) {
    *why = "no screen picture";
    return false;
  }
  const std::size_t pixels_at = static_cast<std::size_t>(consumed) + 1, sample_bytes = maximum > 255 ? 2 : 1;
  if (ppm.size() < pixels_at + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 * sample_bytes) {
    *why = "a short screen picture";
    return false;
  }
  const auto sample = [&](std::size_t at) {
    const unsigned v = sample_bytes == 2 ? static_cast<std::uint8_t>(ppm[at]) << 8 | static_cast<std::uint8_t>(ppm[at + 1])
                                         : static_cast<std::uint8_t>(ppm[at]);
    return (v * 255 + static_cast<unsigned>(maximum) / 2) / static_cast<unsigned>(maximum);
  };
  const auto screen = [&](int x, int y) {
    const std::size_t at =
        pixels_at + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 * sample_bytes;
    return static_cast<std::uint32_t>(sample(at) << 16 | sample(at + sample_bytes) << 8 | sample(at + 2 * sample_bytes));
  };
  // The same line drawn here on white.
  vorane::text::WindowFont font(vorane::text::dialog_font_definition());
  const int w = font.width(line), h = font.line_height();
  if (!font.ok() || w <= 0 || h <= 0) {
    *why = "no dialog font";
    return false;
  }
  vorane::graphics::HostPlane expected(w, h);
  vorane::graphics::solid_fill(expected.plane(), {0, 0, w, h}, 0xFFFFFF);
  font.draw(expected.plane(), 0, 0, 0x000000, line);
  const std::vector<std::uint32_t>& want = expected.top_down();
  for (int y0 = 0; y0 + h <= height; ++y0)
    for (int x0 = 0; x0 + w <= width; ++x0) {
      bool same = true;
      for (int y = 0; y < h && same; ++y)
        for (int x = 0; x < w && same; ++x) same = screen(x0 + x, y0 + y) == (want[static_cast<std::size_t>(y * w + x)] & 0xFFFFFF);
      if (same) return true;
    }
  *why = "the line is not on the screen (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  return false;
}

// The compiler's error box is the engine's own window, drawn with its text code: the
// message's second line, "int main() { return undefined_name; ■}", is on the screen pixel for
// pixel as the text code draws it.
TEST_F(WindowRun, TheErrorBoxDrawsItsTextWithTheTextCode) {
  VORANE_REQUIRE_ORACLE(have_program("xdotool"), "xdotool");
  VORANE_REQUIRE_ORACLE(have_program("xwd") && have_program("xwdtopnm"), "xwd and netpbm");
  dir.write("g/g/main.c", "int main() { return undefined_name; }\n");
  const std::string shot = dir / "screen.ppm";
  const CommandRun run = on_display(
      "$vorane --no-save --timeout 30 " + game + " >/dev/null 2>&1 & pid=$!; i=0; "
      "while [ -z \"$(xdotool search --onlyvisible --name \"ERROR : Error\")\" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done; "
      "sleep 0.3; xwd -silent -root | xwdtopnm > " + shot + " 2>/dev/null; kill -TERM $pid; wait $pid");
  std::string why;
  EXPECT_TRUE(screen_shows(read_file(shot), "int main() { return undefined_name; \x81\xa1}", &why)) << why << run.out;
}

// The close question: asked when the window manager's close comes (Confirmation is on by
// default), in the engine's box whose Chinese text "要退出吗？" is on the screen as the text
// code draws it; Escape answers Cancel and the run goes on, until a signal ends it.
TEST_F(WindowRun, TheQuitBoxAsksInItsOwnText) {
  VORANE_REQUIRE_ORACLE(have_program("xdotool"), "xdotool");
  VORANE_REQUIRE_ORACLE(have_program("xwd") && have_program("xwdtopnm"), "xwd and netpbm");
  VORANE_REQUIRE_ORACLE(have_program("/usr/bin/python3"), "python3");
  dir.write("g/g.cfg", "[General]\nInheritance=0\nFileSystem=3\nTitle=Quit test\n");
  dir.write("g/g/main.c", "#include \"vorane.h\"\nint main() { log_out(\"ready\"); while (1) sleep(100); return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  const std::string shot = dir / "screen.ppm", log = dir / "log";
  // xdotool's name search does not match Chinese titles: the box is the shown window so named.
  const std::string box = "for v in $(xdotool search --onlyvisible --name .); do "
                          "[ \"$(xdotool getwindowname $v)\" = \"退出确认\" ] && echo $v; done";
  const CommandRun run = on_display(
      start_when_ready(game, log) + "w=$(xdotool search --name \"Quit test\" | head -1); /usr/bin/python3 " +
      VORANE_TESTDATA + "/x11/close_window.py $w; i=0; "
      "while [ -z \"$(" + box + ")\" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; sleep 0.3; "
      "xwd -silent -root | xwdtopnm > " + shot + " 2>/dev/null; "
      "xdotool windowfocus --sync $(" + box + " | head -1); xdotool key Escape; sleep 0.5; "
      "[ -z \"$(" + box + ")\" ] && echo box-gone; kill -0 $pid && echo running; kill -TERM $pid; wait $pid; echo status=$?");
  std::string why;
  EXPECT_TRUE(screen_shows(read_file(shot), {"要退出吗？", vorane::text::TextEncoding::utf8}, &why)) << why << run.out;
  EXPECT_NE(run.out.find("box-gone\nrunning\nstatus=0"), std::string::npos) << run.out << read_file(log);
}

// A signal while the compiler's error box waits for OK: the box goes with the run, which ends
// with the failed compile's status.
TEST_F(WindowRun, AnEndingSignalClosesAnOpenErrorBox) {
  VORANE_REQUIRE_ORACLE(have_program("xdotool"), "xdotool");
  dir.write("g/g/main.c", "int main() { return undefined_name; }\n");
  const std::string log = dir / "log";
  const CommandRun run = on_display(
      "$vorane --no-save --log-stdout --timeout 30 " + game + " >" + log + " 2>&1 & pid=$!; i=0; "
      "while [ -z \"$(xdotool search --onlyvisible --name \"ERROR : Error\")\" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done; "
      "[ -n \"$(xdotool search --onlyvisible --name \"ERROR : Error\")\" ] && echo box=shown || echo box=none; "
      "kill -TERM $pid; wait $pid; echo status=$?");
  EXPECT_NE(run.out.find("box=shown"), std::string::npos) << run.out << read_file(log);
  EXPECT_NE(run.out.find("status=1"), std::string::npos) << run.out << read_file(log);
}

}  // namespace
