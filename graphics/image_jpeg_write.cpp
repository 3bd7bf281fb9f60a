// JPEG writing through libjpeg-turbo: three components from blue-green-red rows, the library's
// defaults at quality 100 with baseline-compatible tables. Indexed planes go through their
// colour table, 16-bit planes through the 5-5-5 expansion, 32-bit planes lose their alpha;
// 24-bit rows are handed over as they lie in the plane.
// Fatal errors jump back out of error_exit: what must be released lives in JpegWrite.
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "graphics/image_files.h"
#include "graphics/jpeg_errors.h"

namespace vorane::graphics {
namespace {

constexpr std::size_t kWriteBytes = 4096;

struct Destination {
  jpeg_destination_mgr pub;
  const ImageSink* sink;
  JOCTET buffer[kWriteBytes];
};

struct JpegWrite {
  jpeg_compress_struct info{};
  detail::JpegErrors error{};
  Destination destination{};
  std::vector<JSAMPLE> row;
};


void init_destination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kWriteBytes;
}
boolean empty_output_buffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  if (!(*d->sink)(d->buffer, kWriteBytes)) detail::jpeg_fail(reinterpret_cast<j_common_ptr>(info));
  init_destination(info);
  return TRUE;
}
void term_destination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  const std::size_t n = kWriteBytes - d->pub.free_in_buffer;
  if (n && !(*d->sink)(d->buffer, n)) detail::jpeg_fail(reinterpret_cast<j_common_ptr>(info));
}

// Locals are trivial: libjpeg may jump out of any call here.
bool encode(JpegWrite& state, const Plane& plane, Rect area) {
  jpeg_compress_struct& info = state.info;
  jpeg_create_compress(&info);
  info.dest = &state.destination.pub;
  const std::int32_t width = area.right - area.left;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(area.bottom - area.top);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  const bool direct = plane.bpp == 24;
  if (!direct) state.row.resize(static_cast<std::size_t>(width) * 3);
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    JSAMPROW row;
    if (direct) {
      row = plane.row(y) + static_cast<std::size_t>(area.left) * 3;
    } else {
      row = state.row.data();
      row_to_bgr(plane, y, area.left, width, 3, row);
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

bool run(JpegWrite& state, const Plane& plane, Rect area) {
  if (setjmp(state.error.jump)) return false;
  return encode(state, plane, area);
}

}  // namespace

bool encode_jpeg(const Plane& plane, Rect area, const ImageSink& sink) {
  auto state = std::make_unique<JpegWrite>();
  state->info.err = detail::quiet_jpeg_errors(state->error);
  Destination& d = state->destination;
  d.sink = &sink;
  d.pub.init_destination = init_destination;
  d.pub.empty_output_buffer = empty_output_buffer;
  d.pub.term_destination = term_destination;
  const bool ok = run(*state, plane, area);
  jpeg_destroy_compress(&state->info);
  return ok;
}

}  // namespace vorane::graphics
