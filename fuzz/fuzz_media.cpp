// Video and media files from memory: open, decode every piece (bounded), convert each picture
// at a size picked by the input (into a tight buffer or the padded layout), rewind and decode a
// little again. A file that opens has a video stream within 8192 pixels a side or a sound
// stream; the sound comes out as whole stereo frames; every picture converts or is refused,
// never written past its buffer.
// Seeds (corpus/media) are ffmpeg's from lavfi testsrc (32 × 24, 0.2 s) and sine: MPEG-1/MP2
// in MPEG-PS, MPEG-4/PCM in AVI, WMV2/WMA2 in ASF, MJPEG in AVI, MP2 alone.
#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "fuzz_input.h"
#include "media/media.h"

namespace {

using namespace vorane;

constexpr int kMostPieces = 2000;
constexpr std::size_t kMostSound = 4u << 20;  // floats

void decode_some(media::MediaFile& file, fuzzing::Input& sizes, int most) {
  media::PictureConverter converter;
  std::vector<float> sound;
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < most && sound.size() < kMostSound; ++i) {
    const std::size_t before = sound.size();
    const media::MediaFile::Piece piece = file.decode(sound);
    fuzzing::check(sound.size() % 2 == 0 && sound.size() >= before);
    if (piece == media::MediaFile::Piece::end) return;
    if (piece != media::MediaFile::Piece::picture) continue;
    const AVFrame& picture = *file.picture();
    fuzzing::check(picture.width > 0 && picture.height > 0 && picture.width <= media::kLargestPictureSide &&
                   picture.height <= media::kLargestPictureSide);
    const int width = 1 + sizes.byte() % 40, height = 1 + sizes.byte() % 40;
    // A tight buffer, or the padded layout with its spare row: the guard bytes past either
    // must stay as they were.
    const bool padded = sizes.byte() & 1;
    const int pitch = padded ? media::padded_pitch(width) : 4 * width;
    const std::size_t used = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height + (padded ? 1 : 0));
    pixels.assign(used + 256, 0xA5);
    converter.convert(picture, width, height, pixels.data(), pitch, padded);
    for (std::size_t b = used; b < pixels.size(); ++b) fuzzing::check(pixels[b] == 0xA5);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<media::MediaFile> file = media::MediaFile::open_memory({data, data + size}, 1, nullptr);
  if (!file) return 0;
  fuzzing::check(file->has_video() || file->has_audio());
  if (file->has_video())
    fuzzing::check(file->width() > 0 && file->height() > 0 && file->width() <= media::kLargestPictureSide &&
                   file->height() <= media::kLargestPictureSide);
  fuzzing::Input sizes(data, std::min<std::size_t>(size, 64));
  decode_some(*file, sizes, kMostPieces);
  if (file->rewind()) decode_some(*file, sizes, 20);
  return 0;
}
