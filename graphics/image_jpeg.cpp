// JPEG reading through libjpeg-turbo: three-component images become 24-bit planes (the library
// writes blue, green, red straight into the plane's rows), greyscale images 8-bit planes with
// the grey ramp. The inverse transform is the floating-point one. Compressed bytes come from
// the image source 4096 at a time; a file that ends early is finished as if an end-of-image
// marker followed (the library's premature-end warning), an empty one is an error.
// libjpeg reports fatal errors through error_exit, which jumps back here: everything to
// release lives in JpegRead, outside the frames the jump leaves.
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

#include "graphics/image_files.h"
#include "graphics/jpeg_errors.h"

namespace vorane::graphics {
namespace {

constexpr std::size_t kReadBytes = 4096;
// Bytes of plane per file byte that a coded stream can justify. Every 8 × 8 block of a
// Huffman-coded image costs at least one bit (its DC code), 64 pixels of up to 3 bytes; the
// arithmetic coder can spend far less on a flat image, so it is allowed 32 times more.
constexpr std::uint64_t kHuffmanRatio = 64 * 8 * 3;
constexpr std::uint64_t kArithmeticRatio = 32 * kHuffmanRatio;

struct SourceManager {
  jpeg_source_mgr pub;
  ImageSource* source;
  bool start_of_file;
  JOCTET buffer[kReadBytes];
};

struct JpegRead {
  jpeg_decompress_struct info{};
  detail::JpegErrors error{};
  SourceManager source{};
  std::unique_ptr<Plane> plane;
};


void init_source(j_decompress_ptr info) { reinterpret_cast<SourceManager*>(info->src)->start_of_file = true; }

boolean fill_input_buffer(j_decompress_ptr info) {
  auto* src = reinterpret_cast<SourceManager*>(info->src);
  std::size_t n = src->source->read(src->buffer, kReadBytes);
  if (n == 0) {
    if (src->start_of_file) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->start_of_file = false;
  return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    src->fill_input_buffer(info);  // never returns FALSE
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void term_source(j_decompress_ptr) {}

// Locals are trivial: libjpeg may jump out of any call here.
bool decode(JpegRead& state) {
  jpeg_decompress_struct& info = state.info;
  jpeg_read_header(&info, TRUE);
  info.dct_method = JDCT_FLOAT;
  if (info.num_components == 3) info.out_color_space = JCS_EXT_BGR;
  else if (info.num_components == 1) info.out_color_space = JCS_GRAYSCALE;
  else return false;  // CMYK and the like: no plane format holds them
  jpeg_calc_output_dimensions(&info);
  const int bpp = info.out_color_space == JCS_EXT_BGR ? 24 : 8;
  const std::uint64_t bytes = std::uint64_t{info.output_width} * info.output_height * static_cast<std::uint64_t>(bpp / 8);
  if (!justified_by_file(bytes, state.source.source->size(), info.arith_code ? kArithmeticRatio : kHuffmanRatio))
    return false;

  jpeg_start_decompress(&info);
  if (info.output_components != bpp / 8) return false;
  state.plane = create_plane_for_decoder(static_cast<std::int32_t>(info.output_width), static_cast<std::int32_t>(info.output_height), bpp);
  if (!state.plane) return false;
  Plane& plane = *state.plane;
  map_pixel_pages(plane);
  for (int i = 0; i < plane.colour_count; ++i) plane.colours[i] = static_cast<std::uint32_t>(i) * 0x010101u;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = plane.row(static_cast<std::int32_t>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

bool run(JpegRead& state) {
  if (setjmp(state.error.jump)) return false;
  jpeg_create_decompress(&state.info);
  state.info.src = &state.source.pub;
  return decode(state);
}

}  // namespace

std::unique_ptr<Plane> decode_jpeg(ImageSource& source) {
  auto state = std::make_unique<JpegRead>();
  state->info.err = detail::quiet_jpeg_errors(state->error);
  SourceManager& src = state->source;
  src.source = &source;
  src.pub.init_source = init_source;
  src.pub.fill_input_buffer = fill_input_buffer;
  src.pub.skip_input_data = skip_input_data;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = term_source;
  src.pub.bytes_in_buffer = 0;
  src.pub.next_input_byte = nullptr;

  const bool ok = run(*state);
  jpeg_destroy_decompress(&state->info);
  if (!ok) free_plane(state->plane);
  return ok ? std::move(state->plane) : nullptr;
}

}  // namespace vorane::graphics
