// JPEG reading: libjpeg-turbo's test images against libjpeg's own decode of the same bytes
// with the same settings (floating-point transform, RGB out) and testorig against djpeg's
// output; greyscale fixtures, the premature-end rule, and the files that must fail.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

#include "image_test_support.h"

namespace vorane::graphics {
namespace {

using namespace testing;

// Each JPEG test starts from GraphicsTest's cleared plane table, reset palettes and page 0.
class JpegRead : public GraphicsTest {};

// Samples are packed with no row padding, so a row is width × components bytes and the pixel at
// (x, y) starts at (y × width + x) × components.
struct Reference {
  int width = 0, height = 0, components = 0;
  Bytes samples;  // rows top first, RGB or grey
};

// pub is the first member, so the error-manager pointer libjpeg hands back can be cast to the
// enclosing QuietErrors to reach the jump buffer.
struct QuietErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg's decode through its memory source, warnings silenced; nullopt on an error.
std::optional<Reference> reference_decode(const Bytes& file) {
  jpeg_decompress_struct info;
  QuietErrors errors;
  info.err = jpeg_std_error(&errors.pub);
  // A failure jumps back to the setjmp below instead of taking libjpeg's default error exit; a
  // captureless lambda converts to the function pointer libjpeg expects.
  errors.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<QuietErrors*>(c->err)->jump, 1); };
  // Warnings are dropped and do not stop the decode, so a cut file still yields rows; the
  // truncation test depends on that.
  errors.pub.emit_message = [](j_common_ptr, int) {};
  Reference r;
  // The jump lands here with a nonzero value, and destroying the decompressor releases what
  // libjpeg had allocated before returning nullopt.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  // The floating-point transform and RGB or grey output match the decoder under test, which is
  // what lets the comparisons demand an exact match.
  info.dct_method = JDCT_FLOAT;
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  r.width = static_cast<int>(info.output_width);
  r.height = static_cast<int>(info.output_height);
  r.components = info.output_components;
  // For example, a 19 × 11 greyscale image needs 19 × 11 × 1 = 209 bytes.
  r.samples.resize(static_cast<std::size_t>(r.width * r.height * r.components));
  while (info.output_scanline < info.output_height) {
    // Each scanline is written at output_scanline × width × components, so the buffer fills top
    // row first.
    JSAMPROW row = r.samples.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(r.width * r.components);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return r;
}

// Largest channel difference between the plane and the reference; -1 when the shapes differ.
int max_difference(const Plane& p, const Reference& r, int rows) {
  // A plane matches only at 8 bits per reference component: 24 for RGB, 8 for grey.
  if (p.width != r.width || p.height != r.height || p.bpp != 8 * r.components) return -1;
  int worst = 0;
  // Only the first `rows` rows are compared; every caller here passes the plane's full height.
  for (std::int32_t y = 0; y < rows; ++y)
    for (std::int32_t x = 0; x < p.width; ++x) {
      const std::array<std::uint8_t, 4> got = rgba(p, x, y);
      const std::uint8_t* want = r.samples.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + static_cast<std::size_t>(x)) * static_cast<std::size_t>(r.components);
      // Alpha is ignored; for a grey reference each of the plane's three channels is checked
      // against the single sample.
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[static_cast<std::size_t>(c)] - want[r.components == 3 ? c : 0]));
    }
  return worst;
}

// Encodes a synthetic gradient in memory with libjpeg's defaults and returns a copy, freeing
// libjpeg's output buffer.
Bytes encode_fixture_jpeg(int width, int height, J_COLOR_SPACE space, int components) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  Bytes row(static_cast<std::size_t>(width * components));
  while (info.next_scanline < info.image_height) {
    // Each sample is i × 7 + scanline × 11 cut to a byte: row 2, byte 3 gives 21 + 22 = 43.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + info.next_scanline * 11);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes file(out, out + size);
  std::free(out);
  return file;
}

TEST_F(JpegRead, SuiteImagesMatchLibjpegsOwnDecode) {
  // Baseline, progressive, arithmetic-coded and a progressive file from another encoder.
  for (const char* name : {"testorig.jpg", "testimgint.jpg", "testimgari.jpg", "generated-progressive.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes file = file_bytes(suite(std::string("jpeg/") + name));
    std::unique_ptr<Plane> p = decode(decode_jpeg, file);
    const std::optional<Reference> r = reference_decode(file);
    ASSERT_TRUE(p && r);
    EXPECT_EQ(p->bpp, 24);
    EXPECT_EQ(max_difference(*p, *r, p->height), 0);
  }
}

TEST_F(JpegRead, TestorigIsWithinRoundingOfDjpeg) {
  // djpeg used the integer transform; ours is the floating-point one.
  std::unique_ptr<Plane> p = decode(decode_jpeg, file_bytes(suite("jpeg/testorig.jpg")));
  ASSERT_TRUE(p);
  const Bytes ppm = file_bytes(suite("jpeg/testorig.ppm"));
  Reference r;
  int maxval = 0, consumed = 0;
  // %n records the bytes read through maxval, and the +1 below skips the single whitespace byte
  // before the binary samples.
  ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", &r.width, &r.height, &maxval, &consumed), 3);
  r.components = 3;
  r.samples.assign(ppm.begin() + consumed + 1, ppm.end());
  const int worst = max_difference(*p, r, p->height);
  EXPECT_GE(worst, 0);
  EXPECT_LE(worst, 4);
}

TEST_F(JpegRead, GreyscaleBecomesAn8BitPlaneWithTheGreyRamp) {
  const Bytes file = encode_fixture_jpeg(19, 11, JCS_GRAYSCALE, 1);
  std::unique_ptr<Plane> p = decode(decode_jpeg, file);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->bpp, 8);
  // Entry i is grey i in every channel, e.g. entry 0x80 is 0x808080.
  ASSERT_EQ(p->colour_count, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(p->colours[i], static_cast<std::uint32_t>(i) * 0x010101u);
  EXPECT_EQ(max_difference(*p, *reference_decode(file), p->height), 0);
}

TEST_F(JpegRead, ATruncatedFileIsFinishedByTheDecoderAndAnEmptyOneFails) {
  const Bytes whole = file_bytes(suite("jpeg/testorig.jpg"));
  // Keeps the first 60% of the bytes, e.g. 6000 of a 10000-byte file.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10));
  std::unique_ptr<Plane> p = decode(decode_jpeg, cut);
  std::unique_ptr<Plane> full = decode(decode_jpeg, whole);
  ASSERT_TRUE(p && full);
  EXPECT_EQ(max_difference(*p, *reference_decode(cut), p->height), 0);
  // The rows coded before the cut are those of the whole file.
  const std::size_t top = static_cast<std::size_t>(full->pitch) * static_cast<std::size_t>(full->height / 4);
  EXPECT_TRUE(std::equal(full->row(full->height / 4 - 1), full->row(full->height / 4 - 1) + top, p->row(p->height / 4 - 1)));

  EXPECT_FALSE(decode(decode_jpeg, Bytes{}));
  EXPECT_FALSE(decode(decode_jpeg, Bytes{0xFF, 0xD8}));
}

TEST_F(JpegRead, FilesNoPlaneCanHoldFailCleanly) {
  // 12-bit samples, four-component CMYK, and not a JPEG at all.
  EXPECT_FALSE(decode(decode_jpeg, file_bytes(suite("jpeg/monkey12.jpg"))));
  EXPECT_FALSE(decode(decode_jpeg, encode_fixture_jpeg(8, 8, JCS_CMYK, 4)));
  EXPECT_FALSE(decode(decode_jpeg, file_bytes(suite("pngsuite/png/basn2c08.png"))));
}

TEST_F(JpegRead, DimensionsTheDataCannotJustifyAreRefusedBeforeAllocating) {
  Bytes file = encode_fixture_jpeg(8, 8, JCS_GRAYSCALE, 1);
  // The frame header's height and width (after FF C0, length, precision) become 20000.
  const std::uint8_t marker[] = {0xFF, 0xC0};
  // In the frame header the two marker bytes, two length bytes and one precision byte come first,
  // so the big-endian height is at offset 5 and the width at 7.
  const auto sof = std::search(file.begin(), file.end(), std::begin(marker), std::end(marker));
  ASSERT_NE(sof, file.end());
  for (int at : {5, 7}) {
    sof[at] = 0x4E;
    sof[at + 1] = 0x20;
  }
  // Unchanged live bytes in the script address space show the decoder refused the 20000 × 20000
  // frame without allocating a plane.
  const std::uint64_t before = vm::space_stats().live_bytes;
  EXPECT_FALSE(decode(decode_jpeg, file));
  EXPECT_EQ(vm::space_stats().live_bytes, before);
}

}  // namespace
}  // namespace vorane::graphics
