// Saving: every depth through every format and back (BMP keeps depth, table and pixels; PNG
// keeps indices and colours, widening 1-, 4- and 16-bit planes; JPEG comes back close), the
// BMP layout byte for byte, the PNG palette, rectangles, and gsave's results and message.
#include <png.h>

#include <cstring>

#include "files/files.h"
#include "image_test_support.h"
#include "support/temp_dir.h"

namespace vorane::graphics {
namespace {

using namespace testing;
using testing_support::TempDir;

// 13 is neither a multiple of 8 nor of 2, so rows of 1- and 4-bit planes end part-way through a
// byte.
constexpr std::int32_t kWidth = 13, kHeight = 7;

// A smooth colour per pixel, so that JPEG's loss stays small; indexed planes get a table of
// such colours and indices counting along the row.
std::uint32_t smooth(std::int32_t x, std::int32_t y) {
  // Red is 9x, green 20y + 10, and blue 90 + 4x + 3y. At the far corner (12, 6) these are 108, 130
  // and 156, all within a byte.
  return static_cast<std::uint32_t>(x * 9) << 16 | static_cast<std::uint32_t>(y * 20 + 10) << 8 | static_cast<std::uint32_t>(90 + x * 4 + y * 3);
}

class ImageSave : public ImageFileTest {
 protected:
  // Makes slot as a 13 × 7 plane of the given depth, with a known table and known pixels for every
  // depth. Its reference stays usable until the slot is remade.
  static Plane& patterned(int slot, int bpp) {
    Plane& p = GraphicsTest::make(slot, kWidth, kHeight, bpp);
    // Table entry i takes the colour of position (i % 13, i / 13 % 7). For example, entry 100
    // takes smooth(9, 0).
    for (int i = 0; i < p.colour_count; ++i) p.colours[i] = smooth(i % kWidth, i / kWidth % kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      std::uint8_t* row = p.row(y);
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t c = smooth(x, y);
        // Indices count in row-major order, wrapping at the table size. The max keeps the modulus
        // at least 1 for planes whose colour_count is 0.
        const unsigned index = static_cast<unsigned>(x + kWidth * y) % static_cast<unsigned>(std::max(p.colour_count, 1));
        switch (bpp) {
          // Sub-byte pixels are packed from the high bits: bit 7 holds x = 0 at 1 bit, and the
          // high nibble holds even x at 4 bits.
          case 1: row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | index << (7 - (x & 7))); break;
          case 4: row[x >> 1] = static_cast<std::uint8_t>(row[x >> 1] | index << ((x & 1) ? 0 : 4)); break;
          case 8: row[x] = static_cast<std::uint8_t>(index); break;
          case 16: {
            // Bit 15 is set on odd x. Only the BMP check below compares the raw two bytes, which
            // include it.
            const std::uint16_t v = static_cast<std::uint16_t>(rgb_to_555(c) | ((x & 1) << 15));  // bit 15 travels in BMP only
            std::memcpy(row + 2 * x, &v, 2);
            break;
          }
          default:
            // On a little-endian host this copies blue, green, red, matching the BGR order that
            // rgba reads back.
            std::memcpy(row + x * (bpp / 8), &c, 3);
            // Alpha varies across the plane, so a format that dropped it would fail the
            // zero-difference check.
            if (bpp == 32) row[4 * x + 3] = static_cast<std::uint8_t>(x * 19 + y);
        }
      }
    }
    return p;
  }

  TempDir dir;
};

TEST_F(ImageSave, EveryDepthRoundTripsThroughEveryFormat) {
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    const Plane& source = patterned(1, bpp);
    for (const char* extension : {".bmp", ".png", ".jpg"}) {
      SCOPED_TRACE(std::to_string(bpp) + extension);
      const std::string path = dir / ("round" + std::to_string(bpp) + extension);
      ASSERT_TRUE(save_image(path, source, nullptr));
      std::unique_ptr<Plane> back = load_image(path);
      ASSERT_TRUE(back);
      ASSERT_EQ(back->width, kWidth);
      ASSERT_EQ(back->height, kHeight);
      const bool indexed = bpp <= 8;
      const std::string format = extension;
      // BMP keeps the depth and JPEG always gives 24. PNG gives 8 for indexed planes, 24 for
      // 16-bit planes, and keeps 24 and 32. For example, a 4-bit plane saved as PNG comes back at
      // 8 bits.
      const int expected_bpp = format == ".bmp" ? bpp : format == ".jpg" ? 24 : indexed ? 8 : bpp == 16 ? 24 : bpp;
      EXPECT_EQ(back->bpp, expected_bpp);
      int worst = 0, worst_colour = 0;  // all four channels; red, green and blue
      for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
          // JPEG stores colours, not indices, so index comparison only applies to BMP and PNG.
          if (indexed && format != ".jpg") {
            EXPECT_EQ(index_at(*back, x, y), index_at(source, x, y));
          }
          const std::array<std::uint8_t, 4> a = rgba(source, x, y), b = rgba(*back, x, y);
          for (int c = 0; c < 4; ++c) {
            const int difference = std::abs(a[static_cast<std::size_t>(c)] - b[static_cast<std::size_t>(c)]);
            worst = std::max(worst, difference);
            if (c < 3) worst_colour = std::max(worst_colour, difference);
          }
          if (bpp == 16 && format == ".bmp") {
            EXPECT_EQ(std::memcmp(back->row(y) + 2 * x, source.row(y) + 2 * x, 2), 0);
          }
        }
      // Alpha does not survive JPEG; colours lose a little there, more for the 1- and 4-bit
      // tables, whose neighbouring pixels differ most.
      if (format != ".jpg") {
        EXPECT_EQ(worst, 0);
      } else {
        EXPECT_LE(worst_colour, bpp == 4 ? 56 : 12);  // 44 and 8 with libjpeg-turbo 2.1
      }
      // BMP must keep the table entry for entry, not just the colours in use.
      if (format == ".bmp" && indexed) {
        ASSERT_EQ(back->colour_count, source.colour_count);
        EXPECT_TRUE(std::equal(source.colours, source.colours + source.colour_count, back->colours));
      }
    }
  }
}

// Reads a 4-byte field in host order, which matches the BMP's little-endian fields on a
// little-endian host.
std::uint32_t le32(const std::string& f, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, f.data() + at, 4);
  return v;
}

// 100 × 50 pixels of 24 bits: rows of 300 bytes (already a multiple of 4), 15000 bytes.
TEST_F(ImageSave, BmpOfA24BitRectangleHasTheDocumentedLayout) {
  // The plane is 200 × 100, and each row is filled across its 600 bytes. Only the 100 × 50
  // rectangle is saved.
  Plane& p = make(2, 200, 100, 24);
  for (std::int32_t y = 0; y < 100; ++y)
    for (std::int32_t x = 0; x < 600; ++x) p.row(y)[x] = static_cast<std::uint8_t>(x * 3 + y * 7);
  ScriptBlock rect(16), name(64);
  // Right and bottom are exclusive: 110 - 10 = 100 pixels wide and 55 - 5 = 50 rows.
  const Rect r{10, 5, 110, 55};
  std::memcpy(rect.as<void>(), &r, 16);
  const std::string path = dir / "rect.BMP";
  std::strcpy(name.as<char>(), path.c_str());
  // The arguments are the name address, the slot, and the rectangle address. The upper-case ".BMP"
  // still selects BMP.
  ASSERT_EQ(call(bi_gsave, {name.address(), 2, rect.address()}), 1u);
  const std::string f = testing_support::read_file(path);
  ASSERT_EQ(f.size(), 54u + 15000u);
  EXPECT_EQ(f.substr(0, 2), "BM");
  // These are the file size, the reserved word, the pixel offset (54), the info header size (40),
  // the width, and a positive height.
  const std::uint32_t header[] = {54 + 15000, 0, 54, 40, 100, 50};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(le32(f, 2 + 4 * i), header[i]) << i;
  // The planes count (1) and the bit count (24) share one 32-bit read.
  EXPECT_EQ(le32(f, 26), 24u << 16 | 1u);
  EXPECT_EQ(le32(f, 30), 0u);
  EXPECT_EQ(le32(f, 34), 15000u);
  EXPECT_EQ(le32(f, 46), 0u);
  // The first stored row is the rectangle's bottom row, 300 bytes from x = 10.
  EXPECT_EQ(std::memcmp(f.data() + 54, p.row(54) + 30, 300), 0);
  // The 50th and last stored row is the rectangle's top row, y = 5.
  EXPECT_EQ(std::memcmp(f.data() + 54 + 49 * 300, p.row(5) + 30, 300), 0);
}

TEST_F(ImageSave, SubByteRowsAreRepackedFromAnyLeftEdge) {
  for (int bpp : {1, 4}) {
    const Plane& source = patterned(1, bpp);
    // The left edge x = 3 falls inside a byte at both depths, so each saved row must be shifted.
    // The rectangle is 8 × 5.
    const Rect r{3, 1, 11, 6};
    const std::string path = dir / ("part" + std::to_string(bpp) + ".bmp");
    ASSERT_TRUE(save_image(path, source, &r));
    std::unique_ptr<Plane> back = load_image(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width, 8);
    ASSERT_EQ(back->height, 5);
    for (std::int32_t y = 0; y < 5; ++y)
      for (std::int32_t x = 0; x < 8; ++x) EXPECT_EQ(index_at(*back, x, y), index_at(source, x + 3, y + 1));
  }
}

TEST_F(ImageSave, An8BitPlaneBecomesAPaletteImageWith256Entries) {
  Plane& p = make(3, 4, 4, 8);
  const std::string path = dir / "palette.png";
  // The plane is 8-bit but its pixels and table are never set. libpng's simplified reader checks
  // only how it was written.
  ASSERT_TRUE(save_image(path, p, nullptr));
  const Bytes file = file_bytes(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  EXPECT_EQ(image.colormap_entries, 256u);
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  png_image_free(&image);
}

TEST_F(ImageSave, GsaveResultsAndTheSavePlaneMessage) {
  make(4, 10, 10, 24);
  ScriptBlock name(256), rect(16);
  auto set_name = [&](const std::string& n) { std::strcpy(name.as<char>(), n.c_str()); };
  ::testing::internal::CaptureStderr();
  set_name(dir / "a.bmp");
  // A null name, slot 1024, and slot 5 (never made in this test) each return 0 without writing any
  // message.
  EXPECT_EQ(call(bi_gsave, {0, 4, 0}), 0u);
  EXPECT_EQ(call(bi_gsave, {name.address(), 1024, 0}), 0u);
  EXPECT_EQ(call(bi_gsave, {name.address(), 5, 0}), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A rectangle reaching outside the plane is cut to it.
  const Rect partly{-5, -5, 3, 4};
  std::memcpy(rect.as<void>(), &partly, 16);
  set_name(dir / "cut.png");
  ASSERT_EQ(call(bi_gsave, {name.address(), 4, rect.address()}), 1u);
  std::unique_ptr<Plane> back = load_image(dir / "cut.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 4);

  // Each format fails to write into a folder that does not exist, with the same SavePlane message
  // naming the path.
  for (const std::string& bad : {dir / "missing/folder/x.png", dir / "missing/x.jpg", dir / "missing/x.bmp"}) {
    set_name(bad);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(bi_gsave, {name.address(), 4, 0}), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vorane: the image file could not be written\nERROR : Error: SavePlane : 画像ファイルの書き込みに失敗しました。 | File : " +
                  bad + "\n");
  }
}

}  // namespace
}  // namespace vorane::graphics
