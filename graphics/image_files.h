// The image-file codecs behind gload and gsave: where their bytes come from and go to, one
// decoder and one encoder per format, and the bound that keeps a small file from asking for a
// huge plane. graphics.h offers the whole-file operations; this header is for the codec files,
// their tests, fuzz targets and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graphics.h"

namespace vorane::graphics {

// ---- image_source.cpp: the bytes a decoder reads ----------------------------------------------
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Bytes read into `buffer`; fewer than asked only at the end of the file or on an error.
  virtual std::size_t read(void* buffer, std::size_t count) = 0;
  // Absolute position from the start of the file; false when it is outside the file.
  virtual bool seek(std::uint64_t position) = 0;
  virtual std::uint64_t size() const = 0;
};

// Bytes held elsewhere, which must outlive the source.
class MemorySource final : public ImageSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t read(void* buffer, std::size_t count) override;
  bool seek(std::uint64_t position) override;
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// The named file (script path) through the file layer: plain file, archive member or
// compressed file. Null when it cannot be opened; the layer has reported why at its level.
std::unique_ptr<ImageSource> open_image_source(std::string_view name);

// Whether a file of `file_bytes` can produce `decoded_bytes` when each of its bytes yields at
// most `ratio` decoded bytes. Anything up to kFreeDecodedBytes passes, so small pictures from
// damaged or truncated files still load. Decoders ask before they allocate.
constexpr std::uint64_t kFreeDecodedBytes = std::uint64_t{1} << 20;
bool justified_by_file(std::uint64_t decoded_bytes, std::uint64_t file_bytes, std::uint64_t ratio);

// Maps the pages of a new plane's pixel memory in one call before a decoder fills it: freshly
// allocated large blocks have no pages yet, and faulting them in one by one as rows are
// written costs more than the decoding of a JPEG.
void map_pixel_pages(const Plane& plane);

// ---- image_png.cpp, image_jpeg.cpp, image_bmp.cpp: decoders ----------------------------------
// Each reads from the source's current position (the start) and gives a new plane, or null
// when the file is not of the format, is damaged, or needs a plane the file cannot justify.
std::unique_ptr<Plane> decode_png(ImageSource& source);
std::unique_ptr<Plane> decode_jpeg(ImageSource& source);
std::unique_ptr<Plane> decode_bmp(ImageSource& source);

// ---- image_save.cpp: rows for the encoders ----------------------------------------------------
// Receives the encoded bytes in order; false stops the encoder, which then fails.
using ImageSink = std::function<bool(const void* bytes, std::size_t count)>;
// Runs an encoder into an open file and closes the file; false when either failed.
bool stream_into_file(std::FILE* file, const std::function<bool(const ImageSink&)>& encode);

// Pixels [left, left + width) of image row y as blue, green, red (and alpha with 4 channels;
// 255 for planes without alpha): indexed planes through their colour table (an index past
// the table gives black), 16-bit planes through the 5-5-5 expansion floor(c × 255 / 31).
void row_to_bgr(const Plane& plane, std::int32_t y, std::int32_t left, std::int32_t width, int channels,
                std::uint8_t* out);
// The rectangle to save: `rect` (null: the whole plane) intersected with the plane; false
// when that is empty.
bool save_area(const Plane& plane, const Rect* rect, Rect& area);
// Indices of an indexed plane's pixels [left, left + width) of row y, one byte each.
void row_to_indices(const Plane& plane, std::int32_t y, std::int32_t left, std::int32_t width, std::uint8_t* out);

// ---- image_bmp_write.cpp, image_png_write.cpp, image_jpeg_write.cpp: encoders ----------------
// `area` lies inside the plane and is not empty.
std::vector<std::uint8_t> encode_bmp(const Plane& plane, Rect area);
// What the screenshots ask of the PNG writer beyond gsave's files.
struct PngOptions {
  bool opaque = false;  // 32-bit planes as RGB, alpha dropped
  bool srgb = false;    // an sRGB chunk (perceptual intent) after the header
};
bool encode_png(const Plane& plane, Rect area, const ImageSink& sink, const PngOptions& options = {});
// encode_png into a plain file at a host path; a file that cannot be completed is removed.
bool write_png_file(const std::string& path, const Plane& plane, Rect area, const PngOptions& options = {});
// A plane (no record, header or colour table) over a top-down block of 32-bit pixels `pitch`
// bytes apart, for the encoders (a window's texels).
Plane texel_plane(std::uint8_t* texels, int pitch, int width, int height);
bool encode_jpeg(const Plane& plane, Rect area, const ImageSink& sink);

// ---- difference_image.cpp: DIFF data --------------------------------------------------------
// Header: "DIFF", 8 bytes not read, bits per pixel (int32), rectangle left, top, right, bottom
// (int32, relative to the placement point); then the operation stream.
constexpr std::size_t kDifferenceHeaderBytes = 32;

// Applies DIFF data at (x, y) of the plane. The stream is checked whole before anything is
// written: data ending before the end code or a failed header check leave the plane unchanged
// and give false. Runs may leave the header's rectangle; their pixels outside the plane are
// dropped. `header_rect` receives the header's rectangle when the data holds a header.
bool apply_difference(Plane& plane, std::int32_t x, std::int32_t y, std::span<const std::uint8_t> data,
                      Rect* header_rect);

}  // namespace vorane::graphics
