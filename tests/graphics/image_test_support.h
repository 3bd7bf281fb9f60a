// Shared by the image-file tests: files in and out of memory, decoding bytes with one of the
// decoders, a plane's pixels as RGBA, and PNG fixtures written with libpng from known pixels.
#pragma once

#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/files.h"
#include "graphics/image_files.h"
#include "graphics_fixture.h"

namespace vorane::graphics::testing {

using Bytes = std::vector<std::uint8_t>;

// Image files are plain files of the test's folder, not archive members.
class ImageFileTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    files::FileOptions options;
    options.file_system = 3;
    files::configure(options);
  }
  void TearDown() override {
    files::configure({});
    GraphicsTest::TearDown();
  }
};

// A file the test needs. A missing or empty one fails the test: its empty bytes would be
// refused by every decoder, and a check that a file must be refused would pass without it.
inline Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) ADD_FAILURE() << "missing or empty file: " << path;
  return bytes;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string suite(const std::string& relative) { return std::string(VORANE_TESTDATA) + "/" + relative; }

using Decoder = std::unique_ptr<Plane> (*)(ImageSource&);
inline std::unique_ptr<Plane> decode(Decoder decoder, const Bytes& bytes) {
  MemorySource source(bytes);
  return decoder(source);
}

// Red, green, blue, alpha of a pixel as the savers see it (alpha 255 without an alpha channel).
inline std::array<std::uint8_t, 4> rgba(const Plane& plane, std::int32_t x, std::int32_t y) {
  std::uint8_t bgra[4];
  row_to_bgr(plane, y, x, 1, 4, bgra);
  return {bgra[2], bgra[1], bgra[0], bgra[3]};
}

// The index of a pixel of an indexed plane.
inline unsigned index_at(const Plane& plane, std::int32_t x, std::int32_t y) {
  std::uint8_t index;
  row_to_indices(plane, y, x, 1, &index);
  return index;
}

struct PngFixture {
  std::uint32_t width = 0, height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB, depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> trns_alpha;   // palette images
  png_color_16 trns_colour{};         // grey and RGB images
  bool has_trns_colour = false;
  std::vector<Bytes> rows;            // packed as PNG stores them (16-bit big-endian)
};

// The fixture as a PNG file in memory, written with libpng's own writer.
inline Bytes encode_fixture(const PngFixture& f) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, f.width, f.height, f.depth, f.colour_type,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.trns_alpha.empty())
    png_set_tRNS(png, info, f.trns_alpha.data(), static_cast<int>(f.trns_alpha.size()), nullptr);
  if (f.has_trns_colour) png_set_tRNS(png, info, nullptr, 0, &f.trns_colour);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const Bytes& r : f.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace vorane::graphics::testing
