// The video's picture in a real window on a virtual X server (xvfb-run): a solid red video
// placed by media_size over a blue game screen is found at its rectangle, and only there, in
// both back-ends. The screen is read from outside with xwd: a screen of the window's size, so
// that the window, centred, covers it (xwd misreads the window's own 32-bit visual).
#include <gtest/gtest.h>

#include <filesystem>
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

// Pixels of a binary PPM (P6, 8 bits), rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::string rgb;
  bool read(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int most = 0;
    if (!(in >> magic >> width >> height >> most) || magic != "P6" || most != 255) return false;
    in.get();
    rgb.assign(std::istreambuf_iterator<char>(in), {});
    return rgb.size() >= static_cast<std::size_t>(3 * width * height);
  }
  // 0xRRGGBB
  unsigned at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    return static_cast<unsigned>(static_cast<unsigned char>(rgb[i])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(rgb[i + 1])) << 8 | static_cast<unsigned char>(rgb[i + 2]);
  }
};

bool reddish(unsigned c) { return (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40; }
bool blue(unsigned c) { return c == 0x0000FF; }

TEST(VideoWindow, ThePictureIsAtItsRectangleInBothBackEnds) {
  VORANE_REQUIRE_ORACLE(have_program("xvfb-run"), "xvfb-run");
  VORANE_REQUIRE_ORACLE(have_program("xwd") && have_program("xwdtopnm") && have_program("pnmdepth"), "xwd and netpbm");
  VORANE_REQUIRE_ORACLE(have_program("ffmpeg"), "ffmpeg");
  TempDir dir;
  std::filesystem::create_directories(dir / "g");
  ASSERT_EQ(run_command("ffmpeg -nostdin -v error -f lavfi -i color=c=red:size=64x48:rate=25:duration=1 -c:v mpeg1video " +
                        (dir / "g/red.mpg")).status,
            0);
  dir.write("g/g/main.c",
            "#include \"vorane.h\"\nint rect[4] = {100, 50, 420, 290};\n"
            "int main() { gfill(0, 0, 0, 1280, 720, 0xFF0000FF); update(0); media_repeat(1);\n"
            "  log_out(\"open %d\", media_open(\"red.mpg\")); media_size(rect); media_play(); sleep(1500);\n"
            "  log_out(\"ready\"); for (;;) { update(0); sleep(100); } return 0; }\n");
  std::filesystem::copy_file(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h", dir / "g/g/vorane.h");
  for (const char* direct3d : {"1", "0"}) {
    SCOPED_TRACE(direct3d);
    dir.write("g/g.cfg", std::string("[General]\nInheritance=0\nFileSystem=3\nTitle=Video test\n[System]\nDirect3D=") +
                             direct3d + "\n");
    const std::string log = dir / "log", shot = dir / "shot.ppm";
    const std::string script =
        "rm -f " + log + " " + shot + "; $vorane --no-save --log-stdout --timeout 40 " + (dir / "g") + " >" + log +
        " 2>&1 & pid=$!; i=0; while ! grep -q ready " + log + " 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); "
        "done; xwd -silent -root | xwdtopnm 2>/dev/null | pnmdepth 255 > " + shot + "; kill -TERM $pid; wait $pid";
    run_command("SDL_AUDIODRIVER=dummy xvfb-run -a -n $((100 + $$ % 800)) -s '-screen 0 1280x720x24' sh -c 'vorane=" +
                std::string(VORANE_BINARY) + "; " + script + "' 2>&1");
    ASSERT_NE(read_file(log).find("open 1"), std::string::npos) << read_file(log);
    Image image;
    ASSERT_TRUE(image.read(read_file(shot))) << read_file(log);
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    // Inside, a pixel in from each corner and the middle; outside, just beyond each edge.
    for (auto [x, y] : {std::pair{102, 52}, {417, 52}, {102, 287}, {417, 287}, {260, 170}})
      EXPECT_TRUE(reddish(image.at(x, y))) << x << "," << y << " " << std::hex << image.at(x, y);
    for (auto [x, y] : {std::pair{98, 170}, {422, 170}, {260, 47}, {260, 292}, {900, 600}})
      EXPECT_TRUE(blue(image.at(x, y))) << x << "," << y << " " << std::hex << image.at(x, y);
  }
}

}  // namespace
