// Difference images: the operation stream's skips, row steps back to the placement column and
// pixel runs; the header checks (the rectangle handed back before them); runs written outside
// the rectangle but clipped to the plane; streams that lack their end code change nothing;
// dload from a file.
#include <cstring>

#include "files/files.h"
#include "image_test_support.h"
#include "support/temp_dir.h"

namespace vorane::graphics {
namespace {

using namespace testing;


Bytes diff(int bpp, Rect r, std::initializer_list<std::uint8_t> ops) {
  Bytes d(kDifferenceHeaderBytes + ops.size(), 0);
  std::memcpy(d.data(), "DIFF", 4);
  std::memcpy(d.data() + 12, &bpp, 4);
  std::memcpy(d.data() + 16, &r, 16);
  std::copy(ops.begin(), ops.end(), d.begin() + kDifferenceHeaderBytes);
  return d;
}

struct Dcopy {
  std::uint32_t result;
  Rect rect;
};

class DifferenceImage : public GraphicsTest {
 protected:
  // dcopy(slot, x, y, data, rect) with the data and rectangle in script memory.
  static Dcopy dcopy(std::int64_t slot, std::int64_t x, std::int64_t y, const Bytes& data) {
  ScriptBlock block(static_cast<std::uint32_t>(data.size())), rect(16);
  std::memcpy(block.as<void>(), data.data(), data.size());
  std::memset(rect.as<void>(), 0x55, 16);
  Dcopy out{GraphicsTest::call(bi_dcopy, {slot, x, y, block.address(), rect.address()}), {}};
  std::memcpy(&out.rect, rect.as<void>(), 16);
  return out;
}
};

TEST_F(DifferenceImage, SkipsRunsAndRowStepsBackToThePlacementColumn) {
  Plane& p = make(1, 8, 6, 16);
  // At (2, 1): skip 1, copy 2 pixels; next row (column 2 again, not the rectangle's left 0);
  // copy 1 pixel; end.
  const Bytes d = diff(16, {0, 0, 3, 2}, {1, 0, 3, 0x11, 0x11, 0x22, 0x22, 0, 0, 0, 2, 0x33, 0x33, 0, 1});
  EXPECT_EQ(dcopy(1, 2, 1, d).result, 1u);
  auto at = [&](int x, int y) { return p.row(y)[2 * x] | p.row(y)[2 * x + 1] << 8; };
  EXPECT_EQ(at(3, 1), 0x1111);
  EXPECT_EQ(at(4, 1), 0x2222);
  EXPECT_EQ(at(2, 2), 0x3333);
  EXPECT_EQ(at(2, 1), 0);
  int changed = 0;
  for (std::uint8_t b : pixels(p)) changed += b != 0;
  EXPECT_EQ(changed, 6);
}

TEST_F(DifferenceImage, HeaderChecksLeaveThePlaneAloneButHandBackTheRectangle) {
  Plane& p = make(1, 10, 10, 24);
  const std::vector<std::uint8_t> before = pixels(p);
  const Rect r{-1, 0, 2, 2};
  struct Case {
    Bytes data;
    std::int64_t x, y;
  };
  Bytes bad_magic = diff(24, r, {0, 2, 1, 2, 3, 0, 1});
  bad_magic[0] = 'X';
  const Case cases[] = {
      {diff(32, r, {0, 2, 1, 2, 3, 0, 1}), 5, 5},       // depth differs from the plane's
      {bad_magic, 5, 5},
      {diff(24, {2, 0, 2, 2}, {0, 1}), 5, 5},           // empty rectangle
      {diff(24, r, {0, 2, 1, 2, 3, 0, 1}), 0, 5},       // x + left < 0
      {diff(24, {0, 0, 6, 1}, {0, 1}), 5, 5},           // x + right > width
      {diff(24, {0, -6, 1, 1}, {0, 1}), 5, 5},          // y + top < 0
      {diff(24, {0, 0, 1, 6}, {0, 1}), 5, 5},           // y + bottom > height
  };
  for (const Case& c : cases) {
    const Dcopy got = dcopy(1, c.x, c.y, c.data);
    EXPECT_EQ(got.result, 0u);
    Rect header;
    std::memcpy(&header, c.data.data() + 16, 16);
    EXPECT_EQ(std::memcmp(&got.rect, &header, 16), 0);
  }
  EXPECT_EQ(pixels(p), before);
  // Negative placement, an empty slot and null data fail before anything is read.
  EXPECT_EQ(dcopy(1, -1, 0, diff(24, r, {0, 1})).result, 0u);
  EXPECT_EQ(dcopy(2, 5, 5, diff(24, r, {0, 1})).result, 0u);
  EXPECT_EQ(call(bi_dcopy, {1, 5, 5, 0, 0}), 0u);
}

TEST_F(DifferenceImage, RunsAreWrittenWhereverTheyLieInThePlane) {
  // 6 × 4 at 8 bits: rows of 8 bytes, so a run wrapped past a row's end would land in the
  // padding and then in the row above it (rows are stored bottom-up).
  Plane& p = make(1, 6, 4, 8);
  struct Pixel {
    int x, y;
    std::uint8_t value;
  };
  struct Case {
    const char* what;
    std::int32_t x, y;
    Bytes data;
    std::vector<Pixel> written;
  };
  const Case cases[] = {
      {"a run inside the rectangle", 0, 0, diff(8, {0, 0, 3, 2}, {0, 4, 1, 2, 3, 0, 1}),
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}}},
      {"a run past the rectangle's right edge", 0, 0, diff(8, {0, 0, 3, 2}, {0, 5, 1, 2, 3, 4, 0, 1}),
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}}},
      {"a skip to the rectangle's right edge, then a pixel", 0, 0, diff(8, {0, 0, 3, 2}, {3, 0, 2, 9, 0, 1}),
       {{3, 0, 9}}},
      {"two rows down: below the rectangle", 0, 0, diff(8, {0, 0, 3, 2}, {0, 0, 0, 0, 0, 2, 9, 0, 1}),
       {{0, 2, 9}}},
      {"a run past the plane's right edge", 3, 1, diff(8, {0, 0, 3, 1}, {0, 5, 1, 2, 3, 4, 0, 1}),
       {{3, 1, 1}, {4, 1, 2}, {5, 1, 3}}},
      {"a run that starts past the plane's right edge", 0, 0, diff(8, {0, 0, 1, 1}, {255, 0, 3, 7, 8, 0, 1}), {}},
      {"a run on the row below the plane", 0, 2, diff(8, {0, 0, 1, 2}, {0, 2, 5, 0, 0, 0, 0, 0, 3, 7, 8, 0, 1}),
       {{0, 2, 5}}},
      // Placements left of or above the plane, which only the header checks bound.
      {"a run starting left of column 0", -2, 0, diff(8, {2, 0, 4, 1}, {0, 4, 1, 2, 3, 0, 1}), {{0, 0, 3}}},
      {"a run on the row above the plane", 0, -1, diff(8, {0, 1, 1, 2}, {0, 2, 9, 0, 0, 0, 2, 8, 0, 1}),
       {{0, 0, 8}}},
  };
  for (const Case& c : cases) {
    std::memset(p.bits, 0, static_cast<std::size_t>(p.pitch) * p.height);
    EXPECT_TRUE(apply_difference(p, c.x, c.y, c.data, nullptr)) << c.what;
    std::vector<std::uint8_t> expected(pixels(p).size(), 0);
    for (const Pixel& w : c.written)
      expected[static_cast<std::size_t>(p.height - 1 - w.y) * p.pitch + w.x] = w.value;
    EXPECT_EQ(pixels(p), expected) << c.what;
  }
}

TEST_F(DifferenceImage, StreamsWithoutTheirEndCodeChangeNothing) {
  Plane& p = make(1, 6, 4, 8);
  const std::vector<std::uint8_t> before = pixels(p);
  const Rect r{0, 0, 3, 2};
  // Data of known length (as dload has it): in script memory the stream would run on into
  // whatever follows the block.
  const Bytes cases[] = {
      diff(8, r, {0, 2, 7}),                       // a run, then the data ends
      diff(8, r, {0, 4, 1, 2}),                    // a run cut short
      diff(8, r, {0, 0, 0, 2, 7, 0}),              // the data ends inside an operation
      diff(8, r, {255, 0, 2, 9, 0, 0, 0, 2, 9}),   // a dropped run and a written one, then no end
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(apply_difference(p, 0, 0, cases[i], nullptr)) << i;
    EXPECT_EQ(pixels(p), before) << i;
  }
}

TEST_F(DifferenceImage, DloadReadsTheFileAndAppliesIt) {
  files::FileOptions options;
  options.file_system = 3;
  files::configure(options);
  testing_support::TempDir dir;
  Plane& p = make(1, 4, 4, 32);
  // One row down, one pixel right: the rectangle's only pixel.
  write_file(dir / "step.dif", diff(32, {1, 1, 2, 2}, {0, 0, 1, 0, 2, 1, 2, 3, 4, 0, 1}));
  ScriptBlock name(256), rect(16);
  std::strcpy(name.as<char>(), (dir / "step.dif").c_str());
  EXPECT_EQ(call(bi_dload, {1, 1, 1, name.address(), rect.address()}), 1u);
  EXPECT_EQ(p.row(2)[8], 1);
  EXPECT_EQ(p.row(2)[11], 4);
  EXPECT_EQ(rect.as<std::int32_t>()[2], 2);
  EXPECT_EQ(call(bi_dload, {1, 2, 2, name.address(), 0}), 1u);
  EXPECT_EQ(p.row(3)[12], 1);
  EXPECT_EQ(call(bi_dload, {1, 3, 3, name.address(), 0}), 0u);  // x + right = 5 > 4
  EXPECT_EQ(call(bi_dload, {1, 1, -1, name.address(), 0}), 0u);
  EXPECT_EQ(call(bi_dload, {1, 1, 1, 0, 0}), 0u);

  ::testing::internal::CaptureStderr();
  std::strcpy(name.as<char>(), (dir / "absent.dif").c_str());
  EXPECT_EQ(call(bi_dload, {1, 1, 1, name.address(), 0}), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the file layer's message is level 2
  files::configure({});
}

}  // namespace
}  // namespace vorane::graphics
