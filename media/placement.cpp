// Where the picture goes in the window, and the volume level media_setvol stores.
#include <algorithm>
#include <cmath>

#include "media/media.h"

namespace vorane::media {
namespace {

// Far beyond any window, yet small enough that a position plus a size still fits an int.
constexpr std::int64_t kFarthest = std::int64_t{1} << 29;

int kept(__int128 value, std::int64_t low) {
  return static_cast<int>(std::clamp<__int128>(value, low, kFarthest));
}

}  // namespace

Area place_picture(const std::int32_t rect[4], Area presentation, int logical_width, int logical_height) {
  if (!rect) return presentation;
  const std::int64_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
  if (right <= left || bottom <= top || logical_width <= 0 || logical_height <= 0) return presentation;
  const Area& p = presentation;
  // Products of a 32-bit size and a 33-bit extent need more than 64 bits.
  if (p.width == logical_width && p.height == logical_height)
    return {kept(__int128{left} + p.x, -kFarthest), kept(__int128{top} + p.y, -kFarthest), kept(right - left, 0),
            kept(bottom - top, 0)};
  return {kept(__int128{p.width} * left / logical_width + p.x, -kFarthest),
          kept(__int128{p.height} * top / logical_height + p.y, -kFarthest),
          kept(__int128{p.width} * (right - left) / logical_width, 0),
          kept(__int128{p.height} * (bottom - top) / logical_height, 0)};
}

std::int32_t volume_level(std::int32_t volume) {
  if (volume <= 0) return audio::kSilentLevel;
  if (volume > 100) return 0;
  return static_cast<std::int32_t>(5000.0 * std::log10(volume / 100.0));
}

}  // namespace vorane::media
