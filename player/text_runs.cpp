// Drawn strings into lines. A game draws a line of dialogue at once, or a character or a
// longer prefix at a time (a typewriter), and often draws the same line again every frame;
// the stream wants each line once, whole. A pending line grows while draws extend it and is
// finished when it has been quiet for a while after presentations showed it, when another
// draw overwrites its box, or when the run ends; drawn again unchanged after that, it is not
// a new line.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "player/player.h"

namespace vorane::player {
namespace {

bool same_place_and_font(const TextLine& line, const text::DrawnText& d, const std::string& face) {
  return line.plane == d.plane && line.y == d.y && line.font_height == d.definition->height &&
         line.colour == d.colour_rgb && line.face == face;
}

bool boxes_overlap(const TextLine& a, const text::DrawnText& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The text kept of a draw: at most kMaxTextBytes, never half a character.
std::string kept_text(std::string_view text) {
  std::string kept(text.substr(0, TextRuns::kMaxTextBytes));
  if (kept.size() < text.size()) platform::cut_to_whole_characters(kept);
  return kept;
}

std::string face_of(const text::FontDefinition& definition) {
  const void* end = std::memchr(definition.face, 0, sizeof definition.face);
  return std::string(definition.face, end ? static_cast<std::size_t>(static_cast<const char*>(end) - definition.face)
                                          : sizeof definition.face);
}

}  // namespace

TextRuns::TextRuns(Clock::duration quiet) : quiet_(quiet) {}

void TextRuns::finish(std::size_t index, std::vector<TextLine>& finished) {
  finished.push_back(std::move(pending_[index].line));
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TextRuns::drawn(const text::DrawnText& d, Clock::time_point now, std::vector<TextLine>& finished) {
  if (d.text.empty() || !d.definition) return;
  const std::size_t first_finished = finished.size();
  const std::string face = face_of(*d.definition);
  // Italic text measures a quarter of its height wider than its advances: that much slack
  // between where one draw ended and where the next one starts.
  const std::int32_t slack = std::max(1, d.height / 4 + 1);
  // A settled line drawn again as it was is no news; anything else drawn over it unsettles it.
  for (std::size_t i = 0; i < settled_.size();) {
    const TextLine& line = settled_[i];
    if (same_place_and_font(line, d, face) && line.x == d.x && d.text == line.text) return;
    if (line.plane == d.plane && boxes_overlap(line, d)) settled_.erase(settled_.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
  for (Pending& p : pending_) {
    TextLine& line = p.line;
    if (!same_place_and_font(line, d, face)) continue;
    const bool same_start = line.x == d.x;
    if (same_start && d.text == line.text) {  // drawn again as it was
      line.inside = line.inside || d.inside;
      return;
    }
    const bool longer_prefix = same_start && d.text.size() > line.text.size() && d.text.starts_with(line.text);
    const std::int64_t end = std::int64_t{line.x} + line.width;
    const bool follows = !same_start && d.x >= end - slack && d.x <= end + slack;
    if (!longer_prefix && !follows) continue;
    if (longer_prefix) {
      line.text = kept_text(d.text);
      line.width = d.width;
    } else if (line.text.size() < kMaxTextBytes) {
      line.text = kept_text(line.text + std::string(d.text));
      line.width = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{d.x} + d.width - line.x, INT32_MAX));
    }
    line.height = std::max(line.height, d.height);
    line.inside = line.inside || d.inside;
    line.frame = frame_;
    ++line.draws;
    p.grown = now;
    p.grown_frame = frame_;
    p.presentations = 0;
    return;
  }
  // A new line: what it covers on its plane has been replaced.
  for (std::size_t i = 0; i < pending_.size();)
    if (pending_[i].line.plane == d.plane && boxes_overlap(pending_[i].line, d)) finish(i, finished);
    else ++i;
  if (pending_.size() >= kMaxPending) finish(0, finished);
  Pending p;
  TextLine& line = p.line;
  line.sequence = sequence_++;
  line.frame = frame_;
  line.plane = d.plane, line.x = d.x, line.y = d.y, line.width = d.width, line.height = d.height;
  line.inside = d.inside;
  line.face = face;
  line.font_height = d.definition->height;
  line.colour = d.colour_rgb;
  line.text = kept_text(d.text);
  p.grown = now;
  p.grown_frame = frame_;
  pending_.push_back(std::move(p));
  std::sort(finished.begin() + static_cast<std::ptrdiff_t>(first_finished), finished.end(),
            [](const TextLine& a, const TextLine& b) { return a.sequence < b.sequence; });
}

void TextRuns::presented(const std::map<std::int32_t, std::optional<ScreenOffset>>& reach, Clock::time_point now,
                         std::vector<TextLine>& finished) {
  for (Pending& p : pending_) {
    const auto it = reach.find(p.line.plane);
    if (it != reach.end()) {
      p.line.shown = true;
      p.line.screen = it->second;
    }
    ++p.presentations;
  }
  ++frame_;
  last_presentation_ = now;
  tick(now, finished);
}

void TextRuns::tick(Clock::time_point now, std::vector<TextLine>& finished) {
  const bool game_waits = last_presentation_ && now - *last_presentation_ >= quiet_;
  for (std::size_t i = 0; i < pending_.size();) {
    const Pending& p = pending_[i];
    if (p.presentations > 0 && now - p.grown >= quiet_ && (p.presentations >= kQuietPresentations || game_waits)) {
      if (settled_.size() >= kMaxPending) settled_.erase(settled_.begin());
      settled_.push_back(p.line);
      finish(i, finished);
    } else {
      ++i;
    }
  }
}

void TextRuns::finish_all(std::vector<TextLine>& finished) {
  for (Pending& p : pending_) finished.push_back(std::move(p.line));
  pending_.clear();
}

}  // namespace vorane::player
