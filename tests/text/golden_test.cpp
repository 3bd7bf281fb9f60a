// Whole scenes of text against images drawn here before: both paths, turned text, bold,
// italic, underline and strike-out, mixed widths, on a 32-bit and an 8-bit plane. Glyph shapes
// belong to the font file, so the test is skipped where the ＭＳ ゴシック face is another file.
// VORANE_UPDATE_GOLDEN=1 writes the images anew.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "files/files.h"
#include "runtime/runtime.h"
#include "support/golden.h"
#include "text_fixture.h"

namespace vorane::text::testing {
namespace {

// IPAGothic 003.03 (Debian's fonts-ipafont-gothic), as crc32 of the whole file.
constexpr std::uint32_t kFaceChecksum = 0x7F33D49B;

class Golden : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    const std::optional<FaceFile> face = find_face(kDefaultFace, 400);
    if (!face) GTEST_SKIP() << "no face for the default name";
    std::ifstream file(face->path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::uint32_t checksum = runtime::crc32(bytes.str());
    if (checksum != kFaceChecksum)
      GTEST_SKIP() << "the golden images were drawn with IPAGothic 003.03; " << face->path << " has crc32 0x" << std::hex
                   << checksum;
  }

  void scene(int plane) {
    const char* japanese = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";  // 日本語のテキスト
    set_font(0, definition(16));
    gtext(plane, 4, 4, 0x40000000 | 0x20 << 8 | 0xE0, "Plain \x82\xa0\x82\xa2 \x82\x60\x82\x61 \xb1\xb2 abc");
    set_font(0, definition(24, kAntialiased));
    gtext(plane, 4, 26, 0xE0, japanese);
    set_font(0, definition(-20, kAntialiased | kBold | kItalic | kUnderline | kStrikeOut));
    gtext(plane, 4, 56, 0x1C, "Bold Italic \x8e\x9a");
    set_font(0, definition(20, kAntialiased, 300));
    gtext(plane, 4, 90, 0x03, "Turned 30\x81\x8b");
    set_font(0, definition(18, kUnderline, 900));
    gtext(plane, 300, 80, 0x40000000 | 0xFF << 8 | 0x00, "Up \x8f\xe3");
    set_font(0, definition(22, kAntialiased, 1800, "IPAMincho"));
    gtext(plane, 340, 200, 0xE3, "Mincho 180");
    set_font(0, definition(14, kAntialiased | kItalic, 2700));
    gtext(plane, 440, 20, 0x40000000 | 0x92 << 8 | 0x00, "Down \x89\xba");
  }

  void compare(const Plane& p, const std::string& name) { testing_support::compare_with_golden(p, name); }

};

TEST_F(Golden, ScenesOnThirtyTwoAndEightBitPlanes) {
  Plane& page = make(1, 480, 240, 32);
  graphics::solid_fill(page, {0, 0, 480, 240}, 0xFFD8D0C0);
  scene(1);
  compare(page, "text-32.png");
  Plane& mask = make(2, 480, 240, 8);
  scene(2);
  compare(mask, "text-8.png");
}

}  // namespace
}  // namespace vorane::text::testing
