// The system's message texts and their English glosses (system_messages.def), and the
// glosses of the messages a reported text holds.
#include "platform/platform.h"

#include <iterator>

namespace vorane::platform {
namespace {

struct Row {
  const char* text;
  const char* gloss;
};
constexpr Row kRows[] = {
#define SYSTEM_MESSAGE(name, text, gloss) {text, gloss},
#include "platform/system_messages.def"
#undef SYSTEM_MESSAGE
};

// The literal pieces of a printf-style text, without its conversions ("%s", "%08llX", "%%").
std::vector<std::string_view> literal_pieces(std::string_view format) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i > start) pieces.push_back(format.substr(start, i - start));
    ++i;
    while (i < format.size() && std::string_view("-+ #0123456789.lhzjt").find(format[i]) != std::string_view::npos) ++i;
    start = i + 1;
  }
  if (start < format.size()) pieces.push_back(format.substr(start));
  return pieces;
}

// Whether the text holds the message: its literal pieces, in order.
bool holds(std::string_view text, std::string_view format) {
  std::size_t at = 0;
  for (const std::string_view piece : literal_pieces(format)) {
    at = text.find(piece, at);
    if (at == std::string_view::npos) return false;
    at += piece.size();
  }
  return true;
}

}  // namespace

const char* system_message(SystemMessage message) {
  const auto i = static_cast<std::size_t>(message);
  return i < std::size(kRows) ? kRows[i].text : "";
}

const char* system_message_gloss(SystemMessage message) {
  const auto i = static_cast<std::size_t>(message);
  return i < std::size(kRows) ? kRows[i].gloss : "";
}

std::string system_message_with(SystemMessage message, std::string_view value) {
  std::string text = system_message(message);
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::vector<std::string_view> glosses_in(std::string_view text) {
  std::vector<std::string_view> glosses;
  for (const Row& row : kRows)
    if (holds(text, row.text)) glosses.push_back(row.gloss);
  return glosses;
}

}  // namespace vorane::platform
