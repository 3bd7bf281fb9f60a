// BMP reading: the BMP Suite's files against netpbm's bmptopnm (the independent decode; the
// test is skipped where netpbm is missing) with the file's own depth and table, the OS/2
// old-header files, the forms that are refused, and fixtures for the header, colour-count,
// pixel-offset and image-size rules.
#include <cstdio>
#include <cstring>

#include "support/oracles.h"
#include "image_test_support.h"

namespace vorane::graphics {
namespace {

using namespace testing;

class BmpRead : public GraphicsTest {};

struct Ppm {
  int width = 0, height = 0;
  Bytes rgb;
};

std::optional<Ppm> netpbm_decode(const std::string& path) {
  const std::string command = "bmptopnm '" + path + "' 2>/dev/null | ppmtoppm 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  Bytes out;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.insert(out.end(), buffer, buffer + n);
  if (::pclose(pipe) != 0) return std::nullopt;
  Ppm ppm;
  int maxval = 0, consumed = 0;
  out.push_back(0);
  if (std::sscanf(reinterpret_cast<const char*>(out.data()), "P6 %d %d %d%n", &ppm.width, &ppm.height, &maxval, &consumed) != 3 ||
      maxval != 255)
    return std::nullopt;
  ppm.rgb.assign(out.begin() + consumed + 1, out.end() - 1);
  return ppm;
}

bool have_netpbm() { return testing_support::have_program("bmptopnm") && testing_support::have_program("ppmtoppm"); }

TEST_F(BmpRead, SuiteFilesMatchNetpbmWithTheFilesOwnDepth) {
  VORANE_REQUIRE_ORACLE(have_netpbm(), "netpbm");
  struct Case {
    const char* name;
    int bpp;
  };
  const Case cases[] = {{"g/pal1.bmp", 1},      {"g/pal1bg.bmp", 1},     {"g/pal1wb.bmp", 1},      {"g/pal4.bmp", 4},
                        {"g/pal4gs.bmp", 4},    {"g/pal8.bmp", 8},       {"g/pal8-0.bmp", 8},      {"g/pal8gs.bmp", 8},
                        {"g/pal8nonsquare.bmp", 8}, {"g/pal8os2.bmp", 8}, {"g/pal8topdown.bmp", 8}, {"g/pal8w124.bmp", 8},
                        {"g/pal8w125.bmp", 8},  {"g/pal8w126.bmp", 8},   {"g/rgb16.bmp", 16},      {"g/rgb16bfdef.bmp", 16},
                        {"g/rgb24.bmp", 24},    {"g/rgb24pal.bmp", 24},  {"g/rgb32.bmp", 32},      {"g/rgb32bfdef.bmp", 32},
                        {"os2/os2-pal1.bmp", 1}, {"os2/os2-pal4.bmp", 4}, {"os2/os2-pal8.bmp", 8}, {"os2/os2-rgb24.bmp", 24},
                        {"q/pal8offs.bmp", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = suite(std::string("bmpsuite/") + c.name);
    std::unique_ptr<Plane> p = decode(decode_bmp, file_bytes(path));
    const std::optional<Ppm> oracle = netpbm_decode(path);
    ASSERT_TRUE(p && oracle);
    EXPECT_EQ(p->bpp, c.bpp);
    ASSERT_EQ(p->width, oracle->width);
    ASSERT_EQ(p->height, oracle->height);
    int mismatches = 0;
    for (std::int32_t y = 0; y < p->height; ++y)
      for (std::int32_t x = 0; x < p->width; ++x) {
        const std::array<std::uint8_t, 4> got = rgba(*p, x, y);
        const std::uint8_t* want = oracle->rgb.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(p->width) + static_cast<std::size_t>(x));
        // 5-5-5 pixels: netpbm widens the fields by its own rounding; their top 5 bits agree.
        const int shift = c.bpp == 16 ? 3 : 0;
        for (int k = 0; k < 3; ++k) mismatches += (got[static_cast<std::size_t>(k)] >> shift) != (want[k] >> shift);
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(BmpRead, VariantsEqualTheirPlainForm) {
  // Old 12-byte headers, and a table of 300 entries of which a plane keeps 256 (netpbm
  // refuses that one).
  const std::pair<const char*, const char*> pairs[] = {{"os2/os2-pal1.bmp", "g/pal1.bmp"}, {"os2/os2-pal4.bmp", "g/pal4.bmp"},
                                                       {"os2/os2-pal8.bmp", "g/pal8.bmp"}, {"os2/os2-rgb24.bmp", "g/rgb24.bmp"},
                                                       {"q/pal8oversizepal.bmp", "g/pal8.bmp"}};
  for (const auto& [variant_name, plain_name] : pairs) {
    SCOPED_TRACE(variant_name);
    std::unique_ptr<Plane> variant = decode(decode_bmp, file_bytes(suite(std::string("bmpsuite/") + variant_name)));
    std::unique_ptr<Plane> plain = decode(decode_bmp, file_bytes(suite(std::string("bmpsuite/") + plain_name)));
    ASSERT_TRUE(variant && plain);
    EXPECT_EQ(pixels(*variant), pixels(*plain));
    // The old form has no colours-used field: its table is the depth's full one.
    for (int i = 0; i < std::min(variant->colour_count, plain->colour_count); ++i)
      EXPECT_EQ(variant->colours[i] & 0xFFFFFF, plain->colours[i] & 0xFFFFFF);
  }
}

TEST_F(BmpRead, CompressedOtherHeadersAndDamagedFilesAreRefused) {
  // RLE, version 4 and 5 headers, bit fields other than 5-5-5 / 8-8-8, 2 bits per pixel, and
  // the suite's bad files (bad depth, header size, plane count, width, short file, huge size).
  for (const char* name : {"g/pal4rle.bmp", "g/pal8rle.bmp", "g/pal8v4.bmp", "g/pal8v5.bmp", "g/rgb16-565.bmp",
                           "g/rgb32bf.bmp", "q/pal2.bmp", "q/rgb24jpeg.bmp", "q/rgb24png.bmp", "b/badbitcount.bmp",
                           "b/badheadersize.bmp", "b/badplanes.bmp", "b/badwidth.bmp", "b/shortfile.bmp",
                           "b/reallybig.bmp", "b/rletopdown.bmp", "b/badrle.bmp", "x/ba-bm.bmp"})
    EXPECT_FALSE(decode(decode_bmp, file_bytes(suite(std::string("bmpsuite/") + name)))) << name;
  // Whatever the rest of the bad set gives, it gives without harm.
  for (const char* name : {"b/badbitssize.bmp", "b/baddens1.bmp", "b/baddens2.bmp", "b/badfilesize.bmp",
                           "b/badpalettesize.bmp", "b/pal8badindex.bmp", "b/rgb16-880.bmp"}) {
    std::unique_ptr<Plane> p = decode(decode_bmp, file_bytes(suite(std::string("bmpsuite/") + name)));
    if (p) (void)rgba(*p, p->width - 1, p->height - 1);
  }
}

TEST_F(BmpRead, ABareBitmapHeaderLoadsAndTopDownRowsAreTurnedOver) {
  const Bytes file = file_bytes(suite("bmpsuite/g/pal8.bmp"));
  std::unique_ptr<Plane> with_header = decode(decode_bmp, file);
  std::unique_ptr<Plane> bare = decode(decode_bmp, Bytes(file.begin() + 14, file.end()));
  std::unique_ptr<Plane> top_down = decode(decode_bmp, file_bytes(suite("bmpsuite/g/pal8topdown.bmp")));
  ASSERT_TRUE(with_header && bare && top_down);
  EXPECT_EQ(pixels(*bare), pixels(*with_header));
  EXPECT_EQ(pixels(*top_down), pixels(*with_header));
}

// A 3 × 2 8-bit BMP with a 4-entry table, built by hand so each field can be changed.
Bytes small_bmp(std::uint32_t pixel_offset, std::uint32_t size_image, std::uint32_t colours_used, std::size_t gap) {
  Bytes f(54 + 4 * 4 + gap + 8, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(10, pixel_offset);
  put32(14, 40);
  put32(18, 3);
  put32(22, 2);
  f[26] = 1;
  f[28] = 8;
  put32(34, size_image);
  put32(46, colours_used);
  for (std::uint32_t i = 0; i < 4; ++i) put32(54 + 4 * i, 0x112233u * (i + 1));
  const std::uint8_t rows[8] = {1, 2, 3, 0, 3, 2, 1, 0};  // bottom row first
  std::memcpy(f.data() + 54 + 16 + gap, rows, 8);
  return f;
}

TEST_F(BmpRead, ColourCountPixelOffsetAndImageSizeRules) {
  struct Case {
    std::uint32_t pixel_offset, size_image, colours_used;
    std::size_t gap;
    int colour_count;
    std::size_t pixel_bytes;  // how many of the 8 pixel bytes arrive
  };
  const Case cases[] = {
      {0, 0, 4, 0, 4, 8},        // no offset: pixels right after the table
      {70, 0, 4, 0, 4, 8},       // offset pointing at them
      {75, 0, 4, 5, 4, 8},       // offset past a gap
      {0, 3, 4, 0, 4, 3},        // a smaller image size reads only that much
      {0, 1000, 4, 0, 4, 8},     // a larger one is cut to the computed size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel_offset * 1000 + c.size_image);
    std::unique_ptr<Plane> p = decode(decode_bmp, small_bmp(c.pixel_offset, c.size_image, c.colours_used, c.gap));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->colour_count, c.colour_count);
    EXPECT_EQ(p->colours[3], 0x112233u * 4);
    const std::uint8_t rows[8] = {1, 2, 3, 0, 3, 2, 1, 0};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(p->bits[i], i < c.pixel_bytes ? rows[i] : 0) << i;
  }
  // A table past the end of the file, and pixels missing, fail.
  EXPECT_FALSE(decode(decode_bmp, small_bmp(0, 0, 100000, 0)));
  Bytes cut = small_bmp(0, 0, 4, 0);
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(decode(decode_bmp, cut));
}

}  // namespace
}  // namespace vorane::graphics
