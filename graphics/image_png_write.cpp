// PNG writing through libpng, for gsave and for screenshots: bit depth 8, no interlacing,
// default compression and filters. 8-bit planes become palette images holding their colour
// table (1- and 4-bit planes too, their indices widened to a byte), 32-bit planes RGBA with
// the plane's alpha (RGB when the options say opaque), the rest RGB (16-bit pixels through
// the 5-5-5 expansion). 24- and 32-bit rows go to libpng as they lie in the plane, which swaps
// them to red-green-blue. With the sRGB option an sRGB chunk (perceptual intent) follows the
// header.
// libpng reports errors by longjmp: what must be released lives in PngWrite.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "graphics/image_files.h"

namespace vorane::graphics {
namespace {

struct PngWrite {
  const ImageSink* sink = nullptr;
  std::vector<png_byte> row;
  std::vector<png_color> palette;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  if (!(*static_cast<PngWrite*>(png_get_io_ptr(png))->sink)(data, length)) png_error(png, "write failed");
}
void flush(png_structp) {}
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// Locals are trivial: libpng may jump out of any call here.
bool encode(png_structp png, png_infop info, const Plane& plane, Rect area, const PngOptions& options, PngWrite& state) {
  const std::int32_t width = area.right - area.left;
  const bool indexed = plane.bpp <= 8 && plane.colour_count > 0;
  const bool with_alpha = plane.bpp == 32 && !options.opaque;
  const int type = indexed ? PNG_COLOR_TYPE_PALETTE : with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(area.bottom - area.top), 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    state.palette.resize(static_cast<std::size_t>(plane.colour_count));
    for (std::size_t i = 0; i < state.palette.size(); ++i) {
      const std::uint32_t c = plane.colours[i];
      state.palette[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
    }
    png_set_PLTE(png, info, state.palette.data(), plane.colour_count);
  }
  if (options.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  if (!indexed) png_set_bgr(png);

  // Rows straight from the plane where its layout is already PNG's (after the swap).
  const bool direct = plane.bpp == 24 || with_alpha;
  const int channels = with_alpha ? 4 : 3;
  if (!direct) state.row.resize(static_cast<std::size_t>(width) * (indexed ? 1 : 3));
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    png_bytep row;
    if (direct) {
      row = plane.row(y) + static_cast<std::size_t>(area.left) * static_cast<std::size_t>(channels);
    } else {
      row = state.row.data();
      if (indexed) row_to_indices(plane, y, area.left, width, row);
      else row_to_bgr(plane, y, area.left, width, 3, row);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

bool run(png_structp png, png_infop info, const Plane& plane, Rect area, const PngOptions& options, PngWrite& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  return encode(png, info, plane, area, options, state);
}

}  // namespace

bool encode_png(const Plane& plane, Rect area, const ImageSink& sink, const PngOptions& options) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  PngWrite state;
  state.sink = &sink;
  bool ok = false;
  if (info) {
    png_set_write_fn(png, &state, write_bytes, flush);
    ok = run(png, info, plane, area, options, state);
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok;
}

bool write_png_file(const std::string& path, const Plane& plane, Rect area, const PngOptions& options) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  if (stream_into_file(file, [&](const ImageSink& sink) { return encode_png(plane, area, sink, options); })) return true;
  std::remove(path.c_str());
  return false;
}

Plane texel_plane(std::uint8_t* texels, int pitch, int width, int height) {
  Plane view;
  view.width = width;
  view.height = height;
  view.bpp = 32;
  view.pitch = -pitch;  // row(y) = bits + (height − 1 − y) × pitch walks the block top-down
  view.bits = texels + static_cast<std::ptrdiff_t>(height - 1) * pitch;
  return view;
}

}  // namespace vorane::graphics
