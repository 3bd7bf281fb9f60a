// Source input: source frames with the 16-deep include stack, the line buffer, directive
// lines (define, include, trap, asm/endasm, "# " comments) and characters for the lexer, from
// the line or from the macro texts being expanded (macros.cpp). A lead byte always travels
// with its trail byte. The listing's writer lives here too: source lines are its first text.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "compiler/internal.h"
#include "platform/platform.h"

namespace vorane::compiler::detail {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// What stopped a UTF-8 conversion at the start of `rest`: a character the code page lacks,
// named by its code point and itself, or a byte that does not begin a UTF-8 sequence.
std::string describe_unreadable(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return i < rest.size() ? static_cast<std::uint8_t>(rest[i]) : 0u; };
  const std::uint8_t lead = byte(0);
  const std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  bool valid = length > 1 && rest.size() >= length;
  for (std::size_t i = 1; valid && i < length; ++i) {
    valid = (byte(i) & 0xC0) == 0x80;
    code = code << 6 | (byte(i) & 0x3F);
  }
  char text[64];
  if (!valid || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
    std::snprintf(text, sizeof text, "byte 0x%02X is not UTF-8", lead);
    return text;
  }
  std::snprintf(text, sizeof text, "U+%04X \"", static_cast<unsigned>(code));
  return text + std::string(rest.substr(0, length)) + "\" has no code page 932 form";
}

}  // namespace

void Compiler::build_classes() {
  std::memset(src_.classes, 0, sizeof src_.classes);
  for (int c : {' ', '\t', '\n', '\r'}) src_.classes[c] |= kClassSpace;
  for (int c = '0'; c <= '9'; ++c) src_.classes[c] |= kClassDigit | kClassHex;
  for (int c = 'A'; c <= 'F'; ++c) src_.classes[c] |= kClassHex;
  for (int c = 'a'; c <= 'f'; ++c) src_.classes[c] |= kClassHex;
  for (int c = 'a'; c <= 'z'; ++c) src_.classes[c] |= kClassLower | kClassNameStart;
  for (int c = 'A'; c <= 'Z'; ++c) src_.classes[c] |= kClassUpper | kClassNameStart;
  src_.classes[static_cast<unsigned char>('_')] |= kClassNameStart;
  for (int c = 0x81; c <= 0xFC; ++c)
    if (platform::is_lead_byte(static_cast<std::uint8_t>(c))) src_.classes[c] |= kClassLead;
}

void Compiler::listing_text(std::string_view text) {
  if (!out_.listing_file || text.empty()) return;
  if (text[0] == '*' && !options_.echo) return;
  std::fwrite(text.data(), 1, text.size(), out_.listing_file);
}

void Compiler::listing(const char* format, ...) {
  if (!out_.listing_file) return;
  char buffer[kLineBytes * 4 + 64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) listing_text(std::string_view(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1)));
}

// Names too long for the 260-byte path or the 4096-byte list of included files are refused.
void Compiler::open_file(std::string_view name, bool main_file) {
  const Error bad_name = main_file ? Error::cannot_open : Error::bad_include;
  if (src_.included.size() + name.size() + 2 > kIncludedListBytes) fail(bad_name);
  std::string path = options_.script_directory + std::string(name);
  if (path.size() >= kPathBytes) fail(bad_name);
  src_.included.append(name);
  src_.included.push_back('\0');
  src_.frames.push_back(SourceFrame{path, {}, 0, 0});
  std::optional<std::string> text = options_.reader ? options_.reader(path) : read_source_file(path);
  if (!text) fail(Error::cannot_open);
  src_.frames.back().text = std::move(*text);
  if (src_.frames.back().text.starts_with(kUtf8Mark)) take_utf8_source(src_.frames.back());
  src_.frames.back().text.push_back('\n');
}

// A source that starts with the UTF-8 byte-order mark is UTF-8: it becomes code page 932 as
// it is read. A sequence that is not UTF-8, or a character the code page lacks, cannot be
// read: the error shows the line up to it, and the note names it.
void Compiler::take_utf8_source(SourceFrame& frame) {
  const std::string_view utf8 = std::string_view(frame.text).substr(kUtf8Mark.size());
  std::size_t converted = 0;
  std::string cp932 = platform::utf8_to_cp932_prefix(utf8, converted);
  if (converted == utf8.size()) {
    frame.text = std::move(cp932);
    return;
  }
  const std::size_t line_start = cp932.rfind('\n') + 1;  // npos + 1 is 0
  frame.line = static_cast<std::uint32_t>(std::count(cp932.begin(), cp932.end(), '\n')) + 1;
  const std::string before = cp932.substr(line_start, std::min<std::size_t>(cp932.size() - line_start, kMaxLineChars));
  std::memcpy(src_.line, before.data(), before.size());
  src_.line[before.size()] = '\0';
  src_.rp = src_.line + before.size();
  out_.note = platform::cp932_to_utf8_lossy(frame.path) + ":" + std::to_string(frame.line) + ": " +
              describe_unreadable(utf8.substr(converted)) + " (the file starts with a UTF-8 byte-order mark)";
  fail(Error::cannot_read);
}

void Compiler::read_line(bool raw) {
  for (;;) {
    while (src_.frames.size() > 1 && src_.frames.back().position >= src_.frames.back().text.size()) src_.frames.pop_back();
    SourceFrame& f = src_.frames.back();
    ++f.line;
    std::size_t n = 0;
    const std::size_t size = f.text.size();
    while (f.position < size) {
      const char c = f.text[f.position++];
      if (c == '\r') continue;
      src_.line[n++] = c;
      if (c == '\n') break;
      if (is_lead(c)) {
        if (f.position >= size) fail(Error::end_of_file);
        src_.line[n++] = f.text[f.position++];
      }
      if (n > static_cast<std::size_t>(kMaxLineChars)) fail(Error::line_too_long);
    }
    if (n == 0 && src_.frames.size() == 1) fail(Error::end_of_file);
    src_.line[n] = '\0';
    src_.rp = src_.line;
    if (raw || src_.comment_depth > 0) return;
    if (src_.line[0] != '#') {
      if (src_.in_asm) {
        std::size_t len = std::strcspn(src_.line, "\n");
        if (len > 0) listing("%.*s\n", static_cast<int>(len), src_.line);
        continue;
      }
      std::size_t len = std::strcspn(src_.line, "\n");
      if (len > 0) listing("*\t%.*s\n", static_cast<int>(len), src_.line);
      return;
    }
    if (!src_.directives) return;
    const char* d = src_.line + 1;
    if (std::strncmp(d, "define", 6) == 0) {
      define_macro(d + 6);
      src_.line[0] = '\0';
      src_.rp = src_.line;
      continue;
    }
    if (std::strncmp(d, "include", 7) == 0) {
      include_file(d + 7);
      src_.line[0] = '\0';
      src_.rp = src_.line;
      continue;
    }
    if (std::strncmp(d, "trap", 4) == 0) {
      src_.pending_trap = src_.trap_counter++;
      src_.rp = d + 4;
      return;
    }
    if (std::strncmp(d, "asm", 3) == 0) {
      if (src_.in_asm) fail(Error::bad_directive);
      src_.in_asm = true;
      continue;
    }
    if (std::strncmp(d, "endasm", 6) == 0) {
      if (!src_.in_asm) fail(Error::bad_directive);
      src_.in_asm = false;
      src_.rp = d + 6;
      return;
    }
    if (*d == ' ') continue;
    fail(Error::bad_directive);
  }
}

int Compiler::next_char() {
  for (;;) {
    const std::uint8_t c = static_cast<std::uint8_t>(*src_.rp);
    if (c == 0) {
      if (src_.depth > 0) {
        const MacroFrame& m = src_.macros[--src_.depth];
        src_.rp = m.resume;
        table_.arg_position = m.arg_position;
        return src_.ch = m.ch;
      }
      read_line();
      continue;
    }
    if (src_.depth > 0) {
      if (c == '#' && src_.rp[1] == '#' && is_ident_start(src_.rp[2]) && splice()) continue;
      if (++src_.macro_chars > kMacroTextBudget) fail(Error::internal);
    }
    ++src_.rp;
    return src_.ch = c;
  }
}

void Compiler::skip_white() {
  while (in_class(src_.ch, kClassSpace)) next_char();
}

void Compiler::read_identifier() {
  std::size_t n = 0;
  while (is_ident_char(src_.ch)) {
    const bool lead = is_lead(src_.ch);
    if (n < static_cast<std::size_t>(kMaxLineChars)) lex_.ident[n++] = static_cast<char>(src_.ch);
    next_char();
    if (lead) {
      if (n < static_cast<std::size_t>(kMaxLineChars)) lex_.ident[n++] = static_cast<char>(src_.ch);
      next_char();
    }
  }
  lex_.ident[n] = '\0';
  lex_.ident_length = n;
}

void Compiler::include_file(const char* p) {
  if (src_.frames.size() >= static_cast<std::size_t>(kMaxFrames)) fail(Error::include_too_deep);
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  if (*p != '"') fail(Error::bad_include);
  ++p;
  std::string name;
  for (;;) {
    if (*p == '\0' || *p == '\n') fail(Error::bad_include);
    if (*p == '"') break;
    const bool lead = is_lead(*p);
    name.push_back(*p++);
    if (lead && *p && *p != '\n') name.push_back(*p++);
  }
  // Each file once per compilation, compared without regard to case.
  for (std::size_t i = 0; i < src_.included.size();) {
    const std::size_t len = std::strlen(src_.included.data() + i);
    if (len == name.size() && strncasecmp(src_.included.data() + i, name.data(), len) == 0) return;
    i += len + 1;
  }
  open_file(name, false);
}

}  // namespace vorane::compiler::detail
