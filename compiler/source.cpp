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
  std::memset(classes_, 0, sizeof classes_);
  for (int c : {' ', '\t', '\n', '\r'}) classes_[c] |= 0x01;
  for (int c = '0'; c <= '9'; ++c) classes_[c] |= 0x02 | 0x04;
  for (int c = 'A'; c <= 'F'; ++c) classes_[c] |= 0x04;
  for (int c = 'a'; c <= 'f'; ++c) classes_[c] |= 0x04;
  for (int c = 'a'; c <= 'z'; ++c) classes_[c] |= 0x08 | 0x20;
  for (int c = 'A'; c <= 'Z'; ++c) classes_[c] |= 0x10 | 0x20;
  classes_[static_cast<unsigned char>('_')] |= 0x20;
  for (int c = 0x81; c <= 0xFC; ++c)
    if (platform::is_lead_byte(static_cast<std::uint8_t>(c))) classes_[c] |= 0x80;
}

void Compiler::listing_text(std::string_view text) {
  if (!listing_file_ || text.empty()) return;
  if (text[0] == '*' && !options_.echo) return;
  std::fwrite(text.data(), 1, text.size(), listing_file_);
}

void Compiler::listing(const char* format, ...) {
  if (!listing_file_) return;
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
  if (included_.size() + name.size() + 2 > kIncludedListBytes) fail(bad_name);
  std::string path = options_.script_directory + std::string(name);
  if (path.size() >= kPathBytes) fail(bad_name);
  included_.append(name);
  included_.push_back('\0');
  frames_.push_back(SourceFrame{path, {}, 0, 0});
  std::optional<std::string> text = options_.reader ? options_.reader(path) : read_source_file(path);
  if (!text) fail(Error::cannot_open);
  frames_.back().text = std::move(*text);
  frames_.back().text.push_back('\n');
}

void Compiler::read_line(bool raw) {
  for (;;) {
    while (frames_.size() > 1 && frames_.back().position >= frames_.back().text.size()) frames_.pop_back();
    SourceFrame& f = frames_.back();
    ++f.line;
    std::size_t n = 0;
    const std::size_t size = f.text.size();
    while (f.position < size) {
      const char c = f.text[f.position++];
      if (c == '\r') continue;
      line_[n++] = c;
      if (c == '\n') break;
      if (is_lead(c)) {
        if (f.position >= size) fail(Error::end_of_file);
        line_[n++] = f.text[f.position++];
      }
      if (n > static_cast<std::size_t>(kMaxLineChars)) fail(Error::line_too_long);
    }
    if (n == 0 && frames_.size() == 1) fail(Error::end_of_file);
    line_[n] = '\0';
    rp_ = line_;
    if (raw || comment_depth_ > 0) return;
    if (line_[0] != '#') {
      if (in_asm_) {
        std::size_t len = std::strcspn(line_, "\n");
        if (len > 0) listing("%.*s\n", static_cast<int>(len), line_);
        continue;
      }
      std::size_t len = std::strcspn(line_, "\n");
      if (len > 0) listing("*\t%.*s\n", static_cast<int>(len), line_);
      return;
    }
    if (!directives_) return;
    const char* d = line_ + 1;
    if (std::strncmp(d, "define", 6) == 0) {
      define_macro(d + 6);
      line_[0] = '\0';
      rp_ = line_;
      continue;
    }
    if (std::strncmp(d, "include", 7) == 0) {
      include_file(d + 7);
      line_[0] = '\0';
      rp_ = line_;
      continue;
    }
    if (std::strncmp(d, "trap", 4) == 0) {
      pending_trap_ = trap_counter_++;
      rp_ = d + 4;
      return;
    }
    if (std::strncmp(d, "asm", 3) == 0) {
      if (in_asm_) fail(Error::bad_directive);
      in_asm_ = true;
      continue;
    }
    if (std::strncmp(d, "endasm", 6) == 0) {
      if (!in_asm_) fail(Error::bad_directive);
      in_asm_ = false;
      rp_ = d + 6;
      return;
    }
    if (*d == ' ') continue;
    fail(Error::bad_directive);
  }
}

int Compiler::next_char() {
  for (;;) {
    const std::uint8_t c = static_cast<std::uint8_t>(*rp_);
    if (c == 0) {
      if (depth_ > 0) {
        const MacroFrame& m = macros_[--depth_];
        rp_ = m.resume;
        arg_position_ = m.arg_position;
        return ch_ = m.ch;
      }
      read_line();
      continue;
    }
    if (depth_ > 0) {
      if (c == '#' && rp_[1] == '#' && is_ident_start(rp_[2]) && splice()) continue;
      if (++macro_chars_ > kMacroTextBudget) fail(Error::internal);
    }
    ++rp_;
    return ch_ = c;
  }
}

void Compiler::skip_white() {
  while (classes_[ch_ & 0xFF] & 0x01) next_char();
}

void Compiler::read_identifier() {
  std::size_t n = 0;
  while (is_ident_char(ch_)) {
    const bool lead = is_lead(ch_);
    if (n < static_cast<std::size_t>(kMaxLineChars)) ident_[n++] = static_cast<char>(ch_);
    next_char();
    if (lead) {
      if (n < static_cast<std::size_t>(kMaxLineChars)) ident_[n++] = static_cast<char>(ch_);
      next_char();
    }
  }
  ident_[n] = '\0';
  ident_length_ = n;
}

// "##name" inside a macro text: a parameterless macro's text is spliced onto the characters
// before it (a parameter's argument text, which is how func##n becomes func7).
bool Compiler::splice() {
  const char* p = rp_ + 2;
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
  if (syms_[e].kind != kSymMacro) return false;
  if (depth_ >= kMaxMacroDepth) fail(Error::macro_too_deep);
  if (syms_[e].type > 0) fail(Error::bad_directive);
  MacroFrame& m = macros_[depth_++];
  if (*p) {
    m.ch = static_cast<std::uint8_t>(*p);
    m.resume = p + 1;
  } else {
    m.ch = ' ';
    m.resume = p;
  }
  m.arg_position = arg_position_;
  rp_ = arena_text(syms_[e].value);
  return true;
}

std::int32_t Compiler::pool_append(const char* text, std::size_t n) {
  if (name_position_ + n > kNamePool) fail(Error::name_pool_full);
  const std::int32_t at = static_cast<std::int32_t>(name_position_);
  std::memcpy(arena_.data() + name_position_, text, n);
  name_position_ += static_cast<std::uint32_t>(n);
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
  if (syms_[e].kind == kSymEmpty) e = insert_global(name);
  else if (syms_[e].kind != kSymNew) fail(Error::bad_directive);
  directives_ = false;
  if (*p != '(') {
    const std::size_t n = std::strlen(p);
    syms_[e].value = pool_append(p, n + 1);
    syms_[e].type = 0;
    syms_[e].kind = kSymMacro;
    directives_ = true;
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
    if (syms_[b].kind == kSymEmpty) b = insert_global(binding_name);
    else fail(Error::syntax);
    syms_[b].kind = kSymMacro;
    syms_[b].type = 0;
    syms_[b].value = 0;  // the empty text at the start of the pool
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
      p = line_;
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
  syms_[e].value = pool_append(body.data(), body.size());
  syms_[e].type = static_cast<std::int32_t>(params.size());
  syms_[e].kind = kSymMacro;
  syms_[e].extra = static_cast<std::int32_t>(macro_bindings_.size());
  macro_bindings_.push_back(std::move(bindings));
  directives_ = true;
}

void Compiler::include_file(const char* p) {
  if (frames_.size() >= static_cast<std::size_t>(kMaxFrames)) fail(Error::include_too_deep);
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
  for (std::size_t i = 0; i < included_.size();) {
    const std::size_t len = std::strlen(included_.data() + i);
    if (len == name.size() && strncasecmp(included_.data() + i, name.data(), len) == 0) return;
    i += len + 1;
  }
  open_file(name, false);
}

void Compiler::expand_macro(int symbol) {
  if (depth_ >= kMaxMacroDepth) fail(Error::macro_too_deep);
  const std::uint32_t saved_args = arg_position_;
  const Symbol& m = syms_[symbol];
  if (m.type > 0) {
    const std::vector<int>& bindings = macro_bindings_[static_cast<std::size_t>(m.extra)];
    skip_white();
    int close = ';';
    if (ch_ == '(') {
      close = ')';
      next_char();
    }
    const std::size_t count = bindings.size();
    for (std::size_t k = 0; k < count; ++k) {
      skip_white();
      syms_[bindings[k]].value = static_cast<std::int32_t>(arg_position_);
      const int separator = k + 1 < count ? ',' : close;
      int level = 0;
      auto put = [&](int c) {
        if (arg_position_ + 1 >= kNamePool + kArgArea) fail(Error::name_pool_full);
        arena_[arg_position_++] = static_cast<char>(c);
      };
      while (!(level == 0 && ch_ == separator)) {
        if (ch_ == '(') ++level;
        else if (ch_ == ')') --level;
        const bool lead = is_lead(ch_);
        put(ch_);
        next_char();
        if (lead) {
          put(ch_);
          next_char();
        }
      }
      put('\0');
      if (separator != ';') next_char();
    }
  }
  if (depth_ >= kMaxMacroDepth) fail(Error::macro_too_deep);
  macros_[depth_++] = MacroFrame{rp_, ch_, saved_args};
  rp_ = arena_text(m.value);
  next_char();
}

}  // namespace vorane::compiler::detail
