// The error list: fatal errors by number (errors.def) with the source line and a marker at
// the read position, and the other messages, in UTF-8 up to kErrorBufferBytes.
#include <cstring>
#include <iterator>

#include "compiler/internal.h"
#include "platform/platform.h"

namespace vorane::compiler {
namespace {

constexpr platform::SystemMessage kMessages[] = {
#define ERROR(number, name) platform::SystemMessage::name,
#include "compiler/errors.def"
#undef ERROR
};
constexpr int kErrorNumbers[] = {
#define ERROR(number, name) number,
#include "compiler/errors.def"
#undef ERROR
};
constexpr bool numbered_in_order() {
  for (std::size_t i = 0; i < std::size(kErrorNumbers); ++i)
    if (kErrorNumbers[i] != static_cast<int>(i)) return false;
  return true;
}
static_assert(numbered_in_order(), "errors.def rows must be numbered 0, 1, 2, ... in order");
constexpr int kErrorCount = static_cast<int>(std::size(kMessages));

}  // namespace

const char* error_message(int number) {
  return number >= 0 && number < kErrorCount ? platform::system_message(kMessages[number]) : "";
}

namespace detail {

void Compiler::append_message(const std::string& utf8) {
  if (!out_.keep_errors) return;
  std::size_t room = kErrorBufferBytes - 1 - std::min(out_.errors.size(), kErrorBufferBytes - 1);
  std::size_t n = std::min(room, utf8.size());
  while (n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  out_.errors.append(utf8, 0, n);
}

void Compiler::fatal_message(int number) {
  const std::string path = src_.frames.empty() ? std::string() : src_.frames.back().path;
  const std::uint32_t line = src_.frames.empty() ? 0 : src_.frames.back().line;
  std::string text = platform::cp932_to_utf8_lossy(path) + "(" + std::to_string(line) + ") : " + error_message(number) + "。\n";
  Diagnostic diagnostic{path, line, 0, error_message(number),
                        number >= 0 && number < kErrorCount ? platform::system_message_gloss(kMessages[number]) : "",
                        true, ""};
  if (line != 0) {
    // The line with "■" before the byte at the read position (for a macro expansion, where
    // the outermost macro was met); tabs to 4-column stops, ends at the line break.
    const char* marker = src_.depth > 0 ? src_.macros[0].resume : src_.rp;
    const std::size_t length = std::strlen(src_.line);
    if (marker < src_.line || marker > src_.line + length) marker = src_.line + length;
    std::string cp932;
    std::size_t column = 0;
    bool placed = false;
    for (const char* p = src_.line; *p && *p != '\r' && *p != '\n';) {
      if (p == marker) {
        cp932 += "\x81\xA1";
        placed = true;
      }
      if (!placed) ++diagnostic.column;
      if (*p == '\t') {
        do {
          cp932.push_back(' ');
          ++column;
        } while (column % 4 != 0);
        ++p;
      } else if (is_lead(*p) && p[1]) {
        cp932.append(p, 2);
        column += 2;
        p += 2;
      } else {
        cp932.push_back(*p++);
        ++column;
      }
    }
    if (!placed) cp932 += "\x81\xA1";
    diagnostic.excerpt = platform::cp932_to_utf8_lossy(cp932);
    text += diagnostic.excerpt;
    ++diagnostic.column;
  }
  // An included file that could not be read has no line yet: editors are sent to the
  // #include line of the file that names it.
  if (line == 0 && src_.frames.size() > 1) {
    const SourceFrame& includer = src_.frames[src_.frames.size() - 2];
    diagnostic.message += " (" + platform::cp932_to_utf8_lossy(path) + ")";
    diagnostic.file = includer.path;
    diagnostic.line = includer.line;
  }
  out_.diagnostics.push_back(std::move(diagnostic));
  append_message(text);
}

// A call passing fewer words than the function's prototype names: the callee reads stack
// words the caller never pushed. A warning; the system's compiler accepts it.
void Compiler::check_argument_count(std::int32_t callee, int words) {
  const auto found = out_.parameter_words.find(callee);
  if (found == out_.parameter_words.end() || words >= found->second) return;
  const SourceFrame& f = src_.frames.back();
  const std::string name = platform::cp932_to_utf8_lossy(arena_text(table_.syms[callee].name));
  out_.diagnostics.push_back({f.path, f.line, 0,
                              name + " takes " + std::to_string(found->second) + " argument words; this call passes " +
                                  std::to_string(words),
                              "", false, ""});
}

}  // namespace detail
}  // namespace vorane::compiler
