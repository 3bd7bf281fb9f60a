// gsave: the rectangle of a plane written as BMP, PNG or JPEG by the name's extension, and the
// row conversions the encoders share. BMP files are built whole in memory and written in one
// go; PNG and JPEG stream into the file as they are encoded (a failed one stays as far as
// written). Saving writes plain files, never through archives.
#include <algorithm>
#include <cstdio>
#include <string>

#include "graphics/image_files.h"
#include "platform/platform.h"

namespace vorane::graphics {
namespace {


// 5-bit field to 8 bits as floor(c × 255 / 31), the 5-5-5 expansion of the pixel kernels.
std::uint8_t expand5(unsigned c) { return static_cast<std::uint8_t>(c * 255 / 31); }

// Finds pixel x's palette index in a row: 1-bit rows hold eight pixels per byte, first pixel in
// the top bit (x = 10 reads bit 5 of byte 1), 4-bit rows two per byte with the even pixel in the
// high nibble, and any other depth one byte per pixel.
unsigned index_at(const Plane& plane, const std::uint8_t* row, std::int32_t x) {
  switch (plane.bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
  }
}

// Closes the stream when a File is dropped on an early return.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The name is mapped through platform::map_script_path, and an unmappable name gives an empty
// File, which callers treat as failure.
File create_file(std::string_view name) {
  const std::optional<std::string> path = platform::map_script_path(name);
  return File(path ? std::fopen(path->c_str(), "wb") : nullptr);
}

// Success needs both the full write and a clean fclose; release hands the stream to fclose so the
// deleter does not close it a second time.
bool write_whole(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  File file = create_file(name);
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  return std::fclose(file.release()) == 0 && written;
}

// The stream is released because stream_into_file closes it itself; a failing encoder leaves
// whatever it already wrote in the file.
bool write_streamed(std::string_view name, const Plane& plane, Rect area,
                    bool (*encode)(const Plane&, Rect, const ImageSink&)) {
  File file = create_file(name);
  if (!file) return false;
  return stream_into_file(file.release(), [&](const ImageSink& sink) { return encode(plane, area, sink); });
}

}  // namespace

// Each chunk the encoder emits is written with fwrite and counts as written only if every byte
// went out; the file is closed whatever the encoder returns.
bool stream_into_file(std::FILE* file, const std::function<bool(const ImageSink&)>& encode) {
  const bool encoded = encode([file](const void* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, file) == count;
  });
  return std::fclose(file) == 0 && encoded;
}

// Writes `width` pixels from `left` as blue, green, red, plus alpha when `channels` is 4 (255 for
// depths that carry none).
void row_to_bgr(const Plane& plane, std::int32_t y, std::int32_t left, std::int32_t width, int channels,
                std::uint8_t* out) {
  const std::uint8_t* row = plane.row(y);
  for (std::int32_t i = 0; i < width; ++i, out += channels) {
    const std::int32_t x = left + i;
    std::uint8_t alpha = 255;
    switch (plane.bpp) {
      case 16: {
        // Little-endian 5-5-5 with blue in the low bits and bit 15 ignored: 0x7FFF gives 255, 255,
        // 255.
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        out[0] = expand5(v & 31);
        out[1] = expand5((v >> 5) & 31);
        out[2] = expand5((v >> 10) & 31);
        break;
      }
      case 24: std::copy_n(row + 3 * x, 3, out); break;
      case 32:
        std::copy_n(row + 4 * x, 3, out);
        alpha = row[4 * x + 3];
        break;
      default: {
        const unsigned index = index_at(plane, row, x);
        // An index past the colour table reads as black; table entries hold red in bits 16–23, so
        // the bytes are stored lowest first.
        const std::uint32_t c = static_cast<int>(index) < plane.colour_count ? plane.colours[index] : 0;
        out[0] = static_cast<std::uint8_t>(c);
        out[1] = static_cast<std::uint8_t>(c >> 8);
        out[2] = static_cast<std::uint8_t>(c >> 16);
      }
    }
    if (channels == 4) out[3] = alpha;
  }
}

void row_to_indices(const Plane& plane, std::int32_t y, std::int32_t left, std::int32_t width, std::uint8_t* out) {
  const std::uint8_t* row = plane.row(y);
  for (std::int32_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(index_at(plane, row, left + i));
}

// A null rect means the whole plane; otherwise it is clamped to the plane, so {−5, 0, 3, 10} on a
// 4 × 4 plane becomes {0, 0, 3, 4}. False when nothing is left.
bool save_area(const Plane& plane, const Rect* rect, Rect& area) {
  area = {0, 0, plane.width, plane.height};
  if (rect) {
    area.left = std::max(rect->left, 0);
    area.top = std::max(rect->top, 0);
    area.right = std::min(rect->right, plane.width);
    area.bottom = std::min(rect->bottom, plane.height);
  }
  return area.left < area.right && area.top < area.bottom;
}

bool save_image(std::string_view name, const Plane& plane, const Rect* rect) {
  Rect area;
  if (!save_area(plane, rect, area)) return false;
  switch (image_format(name)) {
    case ImageFormat::png:
      // The lambda fits encode_png's extra options parameter to the three-parameter pointer that
      // write_streamed takes.
      return write_streamed(name, plane, area, [](const Plane& p, Rect a, const ImageSink& sink) { return encode_png(p, a, sink); });
    case ImageFormat::jpeg: return write_streamed(name, plane, area, encode_jpeg);
    case ImageFormat::bmp: return write_whole(name, encode_bmp(plane, area));
  }
  return false;
}

// Argument 0 is the name's address, 1 the plane, and 2 an optional rect address (0 = whole plane).
// A null name, a missing plane or an unreadable name returns 0 silently, while an unreadable rect
// or a failed save reports the error before returning 0.
std::uint32_t bi_gsave(vm::Args args) {
  const std::uint32_t name_address = args.u(0);
  const Plane* p = plane(args.i(1));
  if (name_address == 0 || !p) return 0;
  const std::optional<std::string> name = vm::read_string(name_address);
  if (!name) return 0;
  Rect rect;
  const std::uint32_t rect_address = args.u(2);
  const bool saved = (rect_address == 0 || vm::read_bytes(rect_address, &rect, sizeof rect)) &&
                     save_image(*name, *p, rect_address ? &rect : nullptr);
  if (saved) return 1;
  platform::report_error(1, platform::system_message(platform::SystemMessage::image_save_failed), platform::cp932_to_utf8_lossy(*name).c_str());
  return 0;
}

}  // namespace vorane::graphics
