// Source input and the character-level preprocessor: source frames with the 16-deep include
// stack, the line buffer, directive lines (define, include, trap, asm/endasm, "# " comments)
// and macro expansion while the lexer reads. A lead byte always travels with its trail byte.
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "compiler/internal.h"
#include "platform/platform.h"

namespace vorane::compiler::detail {

void Compiler::build_classes() {
  std::memset(src_.classes, 0, sizeof src_.classes);
  for (int c : {' ', '\t', '\n', '\r'}) src_.classes[c] |= 0x01;
  for (int c = '0'; c <= '9'; ++c) src_.classes[c] |= 0x02 | 0x04;
  for (int c = 'A'; c <= 'F'; ++c) src_.classes[c] |= 0x04;
  for (int c = 'a'; c <= 'f'; ++c) src_.classes[c] |= 0x04;
  for (int c = 'a'; c <= 'z'; ++c) src_.classes[c] |= 0x08 | 0x20;
  for (int c = 'A'; c <= 'Z'; ++c) src_.classes[c] |= 0x10 | 0x20;
  src_.classes[static_cast<unsigned char>('_')] |= 0x20;
  for (int c = 0x81; c <= 0xFC; ++c)
    if (platform::is_lead_byte(static_cast<std::uint8_t>(c))) src_.classes[c] |= 0x80;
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
  src_.frames.back().text.push_back('\n');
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
  while (src_.classes[src_.ch & 0xFF] & 0x01) next_char();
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

// "##name" inside a macro text: a parameterless macro's text is spliced onto the characters
// before it (a parameter's argument text, which is how func##n becomes func7).
bool Compiler::splice() {
  const char* p = src_.rp + 2;
  std::string name;
  while (is_ident_char(*p)) {
    const bool lead = is_lead(*p);
    if (name.size() < static_cast<std::size_t>(kMaxLineChars)) name.push_back(*p);
    ++p;
    if (lead && *p) {
      if (name.size() < static_cast<std::size_t>(kMaxLineChars)) name.push_back(*p);
      ++p;
    }
  }
  if (p[0] == '#' && p[1] == '#') p += 2;
  const int e = find_global(name);
  if (table_.syms[e].kind != kSymMacro) return false;
  if (src_.depth >= kMaxMacroDepth) fail(Error::macro_too_deep);
  if (table_.syms[e].type > 0) fail(Error::bad_directive);
  MacroFrame& m = src_.macros[src_.depth++];
  if (*p) {
    m.ch = static_cast<std::uint8_t>(*p);
    m.resume = p + 1;
  } else {
    m.ch = ' ';
    m.resume = p;
  }
  m.arg_position = table_.arg_position;
  src_.rp = arena_text(table_.syms[e].value);
  return true;
}

std::int32_t Compiler::pool_append(const char* text, std::size_t n) {
  if (table_.name_position + n > kNamePool) fail(Error::name_pool_full);
  const std::int32_t at = static_cast<std::int32_t>(table_.name_position);
  std::memcpy(table_.arena.data() + table_.name_position, text, n);
  table_.name_position += static_cast<std::uint32_t>(n);
  return at;
}

void Compiler::define_macro(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  std::string name;
  if (!is_ident_start(*p)) fail(Error::bad_directive);
  while (is_ident_char(*p)) {
    const bool lead = is_lead(*p);
    name.push_back(*p++);
    if (lead && *p) name.push_back(*p++);
  }
  if (name.size() > static_cast<std::size_t>(kMaxLineChars)) name.resize(kMaxLineChars);
  int e = find_global(name);
  if (table_.syms[e].kind == kSymEmpty) e = insert_global(name);
  else if (table_.syms[e].kind != kSymNew) fail(Error::bad_directive);
  src_.directives = false;
  if (*p != '(') {
    const std::size_t n = std::strlen(p);
    table_.syms[e].value = pool_append(p, n + 1);
    table_.syms[e].type = 0;
    table_.syms[e].kind = kSymMacro;
    src_.directives = true;
    return;
  }
  // Function-like: parameters, their "%s_%d" bindings, then the body with parameter names
  // replaced by the binding names.
  ++p;
  std::vector<std::string> params;
  std::vector<int> bindings;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == ')' && params.empty()) break;
    if (!is_ident_start(*p)) fail(Error::syntax);
    std::string param;
    while (is_ident_char(*p)) {
      const bool lead = is_lead(*p);
      param.push_back(*p++);
      if (lead && *p) param.push_back(*p++);
    }
    const std::string binding_name = name + "_" + std::to_string(params.size());
    int b = find_global(binding_name);
    if (table_.syms[b].kind == kSymEmpty) b = insert_global(binding_name);
    else fail(Error::syntax);
    table_.syms[b].kind = kSymMacro;
    table_.syms[b].type = 0;
    table_.syms[b].value = 0;  // the empty text at the start of the pool
    params.push_back(param);
    bindings.push_back(b);
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == ',') { ++p; continue; }
    if (*p == ')') break;
    fail(Error::syntax);
  }
  ++p;
  std::string body;
  for (;;) {
    if (*p == '\0') break;
    if (*p == '\\' && p[1] == '\n') {
      read_line(true);
      p = src_.line;
      continue;
    }
    if (*p == '\n') {
      break;
    }
    if (is_ident_start(*p)) {
      std::string word;
      while (is_ident_char(*p)) {
        const bool lead = is_lead(*p);
        word.push_back(*p++);
        if (lead && *p) word.push_back(*p++);
      }
      std::size_t k = 0;
      for (; k < params.size(); ++k)
        if (params[k].size() == word.size() &&
            std::equal(word.begin(), word.end(), params[k].begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
          break;
      body += k < params.size() ? name + "_" + std::to_string(k) : word;
      continue;
    }
    const bool lead = is_lead(*p);
    body.push_back(*p++);
    if (lead && *p) body.push_back(*p++);
  }
  body.push_back('\n');
  body.push_back('\0');
  table_.syms[e].value = pool_append(body.data(), body.size());
  table_.syms[e].type = static_cast<std::int32_t>(params.size());
  table_.syms[e].kind = kSymMacro;
  table_.syms[e].extra = static_cast<std::int32_t>(src_.macro_bindings.size());
  src_.macro_bindings.push_back(std::move(bindings));
  src_.directives = true;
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

void Compiler::expand_macro(int symbol) {
  if (src_.depth >= kMaxMacroDepth) fail(Error::macro_too_deep);
  const std::uint32_t saved_args = table_.arg_position;
  const Symbol& m = table_.syms[symbol];
  if (m.type > 0) {
    const std::vector<int>& bindings = src_.macro_bindings[static_cast<std::size_t>(m.extra)];
    skip_white();
    int close = ';';
    if (src_.ch == '(') {
      close = ')';
      next_char();
    }
    const std::size_t count = bindings.size();
    for (std::size_t k = 0; k < count; ++k) {
      skip_white();
      table_.syms[bindings[k]].value = static_cast<std::int32_t>(table_.arg_position);
      const int separator = k + 1 < count ? ',' : close;
      int level = 0;
      auto put = [&](int c) {
        if (table_.arg_position + 1 >= kNamePool + kArgArea) fail(Error::name_pool_full);
        table_.arena[table_.arg_position++] = static_cast<char>(c);
      };
      while (!(level == 0 && src_.ch == separator)) {
        if (src_.ch == '(') ++level;
        else if (src_.ch == ')') --level;
        const bool lead = is_lead(src_.ch);
        put(src_.ch);
        next_char();
        if (lead) {
          put(src_.ch);
          next_char();
        }
      }
      put('\0');
      if (separator != ';') next_char();
    }
  }
  if (src_.depth >= kMaxMacroDepth) fail(Error::macro_too_deep);
  src_.macros[src_.depth++] = MacroFrame{src_.rp, src_.ch, saved_args};
  src_.rp = arena_text(m.value);
  next_char();
}

}  // namespace vorane::compiler::detail
