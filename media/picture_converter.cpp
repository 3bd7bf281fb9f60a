// Decoded pictures to BGRA rows with libswscale: one cached scaler per (format, sizes), the
// source's colour matrix and range as the stream gives them (BT.601 and limited range when it
// says nothing), full-range RGB out, alpha 255.
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/media.h"

namespace vorane::media {

const int kScaleFlags = SWS_BILINEAR;
const char* const kScaleFlagsName = "bilinear";

struct PictureConverter::Impl {
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> padded;  // for callers whose buffer has no room to spare
  ~Impl() { sws_freeContext(scaler); }
};

PictureConverter::PictureConverter() : impl_(std::make_unique<Impl>()) { silence_ffmpeg_log(); }
PictureConverter::~PictureConverter() = default;

bool PictureConverter::convert(const AVFrame& picture, int width, int height, std::uint8_t* out, int pitch,
                               bool spare_row) {
  if (width <= 0 || height <= 0 || width > kLargestPictureSide || height > kLargestPictureSide || pitch < 4 * width)
    return false;
  if (picture.width <= 0 || picture.height <= 0 || picture.format < 0) return false;
  const auto format = static_cast<AVPixelFormat>(picture.format);
  SwsContext* scaler = sws_getCachedContext(impl_->scaler, picture.width, picture.height, format, width, height,
                                            AV_PIX_FMT_BGRA, kScaleFlags, nullptr, nullptr, nullptr);
  if (!scaler) return false;
  impl_->scaler = scaler;
  // RGB sources have no matrix to choose; YUV ones take the stream's, BT.601 when unset. Told
  // before every picture, as ffmpeg's scale filter does: a scaling context goes back to its
  // own defaults after its first pictures otherwise (libswscale 6.7). Unchanged details cost
  // a comparison.
  const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
  if (description && !(description->flags & AV_PIX_FMT_FLAG_RGB)) {
    const int colorspace = picture.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_ITU601 : picture.colorspace;
    const int full_range = picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(colorspace), full_range, sws_getCoefficients(SWS_CS_DEFAULT), 0,
                             0, 1 << 16, 1 << 16);
  }
  const bool direct = spare_row && pitch % kPitchAlignment == 0;
  const int target_pitch = direct ? pitch : padded_pitch(width);
  if (!direct) impl_->padded.resize(static_cast<std::size_t>(target_pitch) * static_cast<std::size_t>(height + 1));
  std::uint8_t* planes[4] = {direct ? out : impl_->padded.data(), nullptr, nullptr, nullptr};
  int pitches[4] = {target_pitch, 0, 0, 0};
  if (sws_scale(scaler, picture.data, picture.linesize, 0, picture.height, planes, pitches) != height) return false;
  if (!direct)
    for (int y = 0; y < height; ++y)
      std::memcpy(out + static_cast<std::ptrdiff_t>(y) * pitch, impl_->padded.data() + static_cast<std::ptrdiff_t>(y) * target_pitch,
                  4 * static_cast<std::size_t>(width));
  return true;
}

}  // namespace vorane::media
