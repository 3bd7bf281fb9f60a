// PNG reading through libpng. Palette and grey images without transparency keep their indices
// (1-bit images a 1-bit plane, 2- and 4-bit data unpacked to one byte, small grey values kept
// small against the 256-entry ramp); anything with alpha or a transparency chunk becomes a
// 32-bit plane; 16-bit samples are stripped to their high byte. Rows are decoded straight
// into the plane, blue-green-red as planes store them.
// libpng reports fatal errors by longjmp: everything that must be released lives in PngRead,
// outside the frames that the jump leaves, and those frames hold only trivial locals.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "graphics/image_files.h"

namespace vorane::graphics {
namespace {

// Deflate yields at most 1032 bytes per compressed byte.
constexpr std::uint64_t kDeflateRatio = 1032;

struct PngRead {
  ImageSource* source = nullptr;
  std::unique_ptr<Plane> plane;
  std::vector<png_bytep> rows;
};

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngRead*>(png_get_io_ptr(png));
  if (state->source->read(data, length) != length) png_error(png, "unexpected end of file");
}

[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// Entry i of an n-entry grey ramp: i × 255 / (n − 1) in each channel.
std::uint32_t grey(int i, int n) {
  const auto v = static_cast<std::uint32_t>(i * 255 / (n - 1));
  return v << 16 | v << 8 | v;
}

// Sets the transformations, makes the plane and decodes into it. Locals are trivial: libpng
// may jump out of any call here.
bool decode(png_structp png, png_infop info, PngRead& state) {
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour_type, &interlace, nullptr, nullptr);

  // The filtered rows the compressed stream must produce, checked before anything is made.
  const std::uint64_t channels = png_get_channels(png, info);
  const std::uint64_t raw_row = (std::uint64_t{width} * channels * static_cast<std::uint64_t>(depth) + 7) / 8 + 1;
  if (!justified_by_file(raw_row * height, state.source->size(), kDeflateRatio)) return false;

  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (depth == 16) png_set_strip_16(png);
  if (depth == 2 || depth == 4) png_set_packing(png);
  int bpp = 32;
  switch (colour_type) {
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_GRAY:
      if (transparency) {
        if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        else png_set_gray_to_rgb(png);
        png_set_tRNS_to_alpha(png);
      } else {
        bpp = depth == 1 ? 1 : 8;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: png_set_gray_to_rgb(png); break;
    case PNG_COLOR_TYPE_RGB:
      if (transparency) png_set_tRNS_to_alpha(png);
      else bpp = 24;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA: break;
    default: return false;
  }
  if (bpp >= 24) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  state.plane = create_plane_for_decoder(static_cast<std::int32_t>(std::min<png_uint_32>(width, 0x7FFFFFFF)),
                             static_cast<std::int32_t>(std::min<png_uint_32>(height, 0x7FFFFFFF)), bpp);
  if (!state.plane) return false;
  Plane& plane = *state.plane;
  map_pixel_pages(plane);
  // The decoded row must be the plane's row without its padding, never longer.
  if (png_get_rowbytes(png, info) != (static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 7) / 8) return false;

  if (bpp <= 8) {
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
      png_colorp palette = nullptr;
      int count = 0;
      png_get_PLTE(png, info, &palette, &count);
      for (int i = 0; i < std::min(count, plane.colour_count); ++i)
        plane.colours[i] = std::uint32_t{palette[i].red} << 16 | std::uint32_t{palette[i].green} << 8 | palette[i].blue;
    } else {
      for (int i = 0; i < plane.colour_count; ++i) plane.colours[i] = grey(i, plane.colour_count);
    }
  }

  state.rows.resize(static_cast<std::size_t>(plane.height));
  for (std::int32_t y = 0; y < plane.height; ++y) state.rows[static_cast<std::size_t>(y)] = plane.row(y);
  png_read_image(png, state.rows.data());
  png_read_end(png, nullptr);
  return true;
}

bool run(png_structp png, png_infop info, PngRead& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  return decode(png, info, state);
}

}  // namespace

std::unique_ptr<Plane> decode_png(ImageSource& source) {
  png_byte signature[8];
  if (source.read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0 || !source.seek(0)) return nullptr;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  PngRead state;
  state.source = &source;
  bool ok = false;
  if (info) {
    png_set_read_fn(png, &state, read_bytes);
    ok = run(png, info, state);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) free_plane(state.plane);
  return ok ? std::move(state.plane) : nullptr;
}

}  // namespace vorane::graphics
