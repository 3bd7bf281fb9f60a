// The text stream over arbitrary drawn bytes: a script's strings reach readers as JSON lines.
// The input is split into draws at 0xFF bytes (each draw's first byte picks its position and
// plane, so draws extend, repeat and overwrite each other); every finished line must be one
// line of valid UTF-8 holding no control character, whatever bytes were drawn.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "player/player.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool valid_utf8_line(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x20 || b == 0x7F) return false;
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  player::TextRuns runs(std::chrono::milliseconds(400));
  text::FontDefinition definition{};
  std::memcpy(definition.face, "\x82\x6c\x82\x72", 4);
  definition.height = 16;
  std::vector<player::TextLine> finished;
  auto now = player::Clock::time_point{};
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\xFF', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view piece = all.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const auto control = static_cast<std::uint8_t>(piece[0]);
    text::DrawnText drawn;
    drawn.plane = control & 3;
    drawn.x = (control >> 2 & 7) * 8;
    drawn.y = (control >> 5) * 16;
    drawn.width = static_cast<std::int32_t>(piece.size() - 1) * 8;
    drawn.height = 16;
    drawn.inside = true;
    drawn.definition = &definition;
    drawn.text = piece.substr(1);
    runs.drawn(drawn, now, finished);
    if (control == 0x80) runs.presented({{0, player::ScreenOffset{}}}, now, finished);
    now += std::chrono::milliseconds(50);
  }
  runs.finish_all(finished);
  for (const player::TextLine& line : finished) {
    const std::string json = player::json_line(line);
    check(valid_utf8_line(json));
    check(line.text.size() <= player::TextRuns::kMaxTextBytes);
  }
  return 0;
}
