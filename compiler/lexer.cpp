// The lexer: tokens from the character stream, numbers and literal characters, nested
// comments, string literals in the name pool, and the symbol table (7168 global entries
// found by hash with linear probing, 1024 local ones for the names of one function).
#include <cstdlib>
#include <cstring>

#include "compiler/internal.h"
#include "platform/platform.h"

namespace vorane::compiler::detail {
namespace {

std::uint32_t hash_name(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name) h = (h * 7) ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
  return h;
}

// An entry's name matches up to its first '.', which static locals carry to stay unique.
bool name_matches(const char* stored, std::string_view name) {
  const std::size_t n = std::strcspn(stored, ".");
  return n == name.size() && std::memcmp(stored, name.data(), n) == 0;
}

}  // namespace

std::string_view Compiler::symbol_name(int symbol) const { return arena_text(syms_[symbol].name); }

int Compiler::find_global(std::string_view name) {
  std::uint32_t i = hash_name(name) % kGlobalSymbols;
  for (int n = 0; n < kGlobalSymbols; ++n) {
    const Symbol& s = syms_[i];
    if (s.kind == kSymEmpty || name_matches(arena_text(s.name), name)) return static_cast<int>(i);
    i = i + 1 == kGlobalSymbols ? 0 : i + 1;
  }
  fail(Error::too_many_globals);
}

int Compiler::insert_global(std::string_view name) {
  const int e = find_global(name);
  if (syms_[e].kind != kSymEmpty) return e;
  std::string text(name);
  syms_[e].name = pool_append(text.c_str(), text.size() + 1);
  syms_[e].kind = kSymNew;
  return e;
}

int Compiler::find_local(std::string_view name, std::uint32_t hash) {
  std::uint32_t i = hash & (kLocalSymbols - 1);
  for (int n = 0; n < kLocalSymbols; ++n) {
    const Symbol& s = syms_[kGlobalSymbols + i];
    if (s.kind == kSymEmpty || name_matches(arena_text(s.name), name)) return kGlobalSymbols + static_cast<int>(i);
    i = (i + 1) & (kLocalSymbols - 1);
  }
  fail(Error::too_many_locals);
}

int Compiler::qualify(std::string_view name, int number) {
  return insert_global(std::string(name) + "_" + std::to_string(number));
}

bool Compiler::resolve_identifier() {
  const std::string_view name(ident_, ident_length_);
  int e = find_global(name);
  if (syms_[e].kind == kSymKeyword) {
    token_ = static_cast<Code>(syms_[e].value);
    return true;
  }
  if (syms_[e].kind == kSymMacro) {
    expand_macro(e);
    return false;
  }
  if (member_qualifier_) e = qualify(name, member_qualifier_);
  else if (syms_[e].kind == kSymEmpty) e = insert_global(name);
  cur_ = glob_ = e;
  token_ = kTokIdent;
  if (!global_context() && !member_qualifier_) {
    const int l = find_local(name, hash_name(name));
    if (syms_[l].kind == kSymEmpty) {
      syms_[l] = Symbol{};
      syms_[l].name = syms_[e].name;
      syms_[l].kind = kSymNew;
    }
    if (!(context_ == kCtxStatement && syms_[l].kind == kSymNew)) cur_ = l;
  }
  return true;
}

TokenState Compiler::token_state() const {
  return TokenState{token_, cur_, glob_, value_, is_float_, str_start_, str_length_};
}

// Puts `previous` back as the current token; the token read after it comes next.
void Compiler::unget_token(const TokenState& previous) {
  pushback_ = token_state();
  have_pushback_ = true;
  token_ = previous.token;
  cur_ = previous.cur;
  glob_ = previous.glob;
  value_ = previous.value;
  is_float_ = previous.is_float;
  str_start_ = previous.str_start;
  str_length_ = previous.str_length;
}

void Compiler::expect(Code token) {
  if (token_ == token) {
    next_token();
    return;
  }
  const char* name = "标识符";
  switch (token) {
    case kTokLParen: name = "'('"; break;
    case kTokRParen: name = "')'"; break;
    case kTokRBracket: name = "']'"; break;
    case kTokColon: name = "':'"; break;
    case kTokSemicolon: name = "';'"; break;
    case kKwWhile: name = "'while'"; break;
    default: break;
  }
  const SourceFrame& f = frames_.back();
  append_message(platform::cp932_to_utf8_lossy(f.path) + "(" + std::to_string(f.line) + ") : " + name + " がありません\n");
}

void Compiler::read_number() {
  std::uint32_t v = 0;
  is_float_ = false;
  bool decimal = true;
  if (ch_ == '0') {
    next_char();
    if (ch_ == 'x' || ch_ == 'X') {
      decimal = false;
      next_char();
      while (classes_[ch_ & 0xFF] & 0x04) {
        const int d = ch_ <= '9' ? ch_ - '0' : (ch_ | 0x20) - 'a' + 10;
        v = v * 16 + static_cast<std::uint32_t>(d);
        next_char();
      }
    } else if (ch_ == 'b' || ch_ == 'B') {
      decimal = false;
      next_char();
      while (ch_ == '0' || ch_ == '1') {
        v = v * 2 + static_cast<std::uint32_t>(ch_ - '0');
        next_char();
      }
    }
  }
  if (decimal) {
    while (classes_[ch_ & 0xFF] & 0x02) {
      v = v * 10 + static_cast<std::uint32_t>(ch_ - '0');
      next_char();
    }
    if (ch_ == '.') {
      std::string text = std::to_string(static_cast<std::int32_t>(v)) + ".";
      next_char();
      while (classes_[ch_ & 0xFF] & 0x02) {
        if (text.size() < 512) text.push_back(static_cast<char>(ch_));
        next_char();
      }
      const float f = std::strtof(text.c_str(), nullptr);
      std::memcpy(&v, &f, 4);
      is_float_ = true;
    }
  }
  if (ch_ == 'f' || ch_ == 'F') {
    next_char();
    if (!is_float_) {
      const float f = static_cast<float>(static_cast<std::int32_t>(v));
      std::memcpy(&v, &f, 4);
      is_float_ = true;
    }
  }
  value_ = v;
}

// One character of a character constant or string literal; -1 for a backslash-newline,
// which stands for nothing.
int Compiler::literal_char() {
  if (ch_ == '\n') fail(Error::string_across_lines);
  if (ch_ != '\\') {
    const int c = ch_;
    next_char();
    return c;
  }
  next_char();
  int v = 0;
  switch (ch_) {
    case '\n': next_char(); return -1;
    case 'n': next_char(); return 10;
    case 'r': next_char(); return 13;
    case 't': next_char(); return 9;
    case 'b': next_char(); return 8;
    case 'f': next_char(); return 12;
    case 'x':
      next_char();
      for (int i = 0; i < 2 && (classes_[ch_ & 0xFF] & 0x04); ++i) {
        v = v * 16 + (ch_ <= '9' ? ch_ - '0' : (ch_ | 0x20) - 'a' + 10);
        next_char();
      }
      return v & 0xFF;
    case '0':
      next_char();
      for (int i = 0; i < 3 && ch_ >= '0' && ch_ <= '7'; ++i) {
        v = v * 8 + (ch_ - '0');
        next_char();
      }
      return v & 0xFF;
    default:
      if (ch_ >= '1' && ch_ <= '9') {
        for (int i = 0; i < 3 && ch_ >= '0' && ch_ <= '9'; ++i) {
          v = v * 10 + (ch_ - '0');
          next_char();
        }
        return v & 0xFF;
      }
      v = ch_;
      next_char();
      return v;
  }
}

void Compiler::read_string() {
  next_char();
  const std::uint32_t start = name_position_;
  auto put = [&](int c) {
    if (name_position_ + 1 >= kNamePool) fail(Error::name_pool_full);
    arena_[name_position_++] = static_cast<char>(c);
  };
  for (;;) {
    if (ch_ == '"') {
      next_char();
      break;
    }
    if (is_lead(ch_)) {
      put(ch_);
      next_char();
      put(ch_);
      next_char();
      continue;
    }
    const int c = literal_char();
    if (c >= 0) put(c);
  }
  put('\0');
  str_start_ = start;
  str_length_ = name_position_ - start;
}

Code Compiler::next_token() {
  if (have_pushback_) {
    have_pushback_ = false;
    token_ = pushback_.token;
    cur_ = pushback_.cur;
    glob_ = pushback_.glob;
    value_ = pushback_.value;
    is_float_ = pushback_.is_float;
    str_start_ = pushback_.str_start;
    str_length_ = pushback_.str_length;
    return token_;
  }
  for (;;) {
    skip_white();
    if (is_ident_start(ch_)) {
      read_identifier();
      if (resolve_identifier()) return token_;
      continue;
    }
    if (classes_[ch_ & 0xFF] & 0x02) {
      read_number();
      return token_ = kTokNumber;
    }
    if (ch_ == '\'') {
      next_char();
      if (is_lead(ch_)) {
        const std::uint32_t lead = static_cast<std::uint32_t>(ch_);
        next_char();
        value_ = lead * 256 + static_cast<std::uint32_t>(ch_);
        next_char();
      } else {
        int c;
        do c = literal_char(); while (c < 0);
        value_ = static_cast<std::uint8_t>(c);
      }
      if (ch_ != '\'') fail(Error::missing_quote);
      next_char();
      is_float_ = false;
      return token_ = kTokNumber;
    }
    if (ch_ == '"') {
      read_string();
      return token_ = kTokString;
    }
    const int c = ch_;
    next_char();
    auto pick = [&](int second, Code both, Code single) {
      if (ch_ == second) {
        next_char();
        return both;
      }
      return single;
    };
    switch (c) {
      case '!': return token_ = pick('=', kTokNe, kTokNot);
      case '~': return token_ = kTokTilde;
      case '+':
        if (ch_ == '+') { next_char(); return token_ = kTokInc; }
        return token_ = pick('=', kTokPlusAssign, kTokPlus);
      case '-':
        if (ch_ == '-') { next_char(); return token_ = kTokDec; }
        if (ch_ == '>') { next_char(); return token_ = kTokArrow; }
        return token_ = pick('=', kTokMinusAssign, kTokMinus);
      case '*': return token_ = pick('=', kTokStarAssign, kTokStar);
      case '/':
        if (ch_ == '/') {
          while (ch_ != '\n') {
            const bool lead = is_lead(ch_);
            next_char();
            if (lead && ch_ != '\n') next_char();
          }
          next_char();
          continue;
        }
        if (ch_ == '*') {
          next_char();
          comment_depth_ = 1;
          while (comment_depth_ > 0) {
            if (ch_ == '*') {
              next_char();
              if (ch_ == '/') {
                --comment_depth_;
                next_char();
              }
            } else if (ch_ == '/') {
              next_char();
              if (ch_ == '*') {
                ++comment_depth_;
                next_char();
              }
            } else if (is_lead(ch_)) {
              next_char();
              next_char();
            } else {
              next_char();
            }
          }
          continue;
        }
        return token_ = pick('=', kTokSlashAssign, kTokSlash);
      case '%': return token_ = pick('=', kTokPercentAssign, kTokPercent);
      case '>':
        if (ch_ == '>') { next_char(); return token_ = pick('=', kTokShrAssign, kTokShr); }
        return token_ = pick('=', kTokGe, kTokGt);
      case '<':
        if (ch_ == '<') { next_char(); return token_ = pick('=', kTokShlAssign, kTokShl); }
        return token_ = pick('=', kTokLe, kTokLt);
      case '=': return token_ = pick('=', kTokEq, kTokAssign);
      case '&':
        if (ch_ == '&') { next_char(); return token_ = kTokAndAnd; }
        return token_ = pick('=', kTokAmpAssign, kTokAmp);
      case '|':
        if (ch_ == '|') { next_char(); return token_ = kTokOrOr; }
        return token_ = pick('=', kTokPipeAssign, kTokPipe);
      case '^': return token_ = pick('=', kTokCaretAssign, kTokCaret);
      case '?': return token_ = kTokQuestion;
      case ',': return token_ = kTokComma;
      case '(': return token_ = kTokLParen;
      case ')': return token_ = kTokRParen;
      case '[': return token_ = kTokLBracket;
      case ']': return token_ = kTokRBracket;
      case '{': return token_ = kTokLBrace;
      case '}': return token_ = kTokRBrace;
      case ':': return token_ = kTokColon;
      case ';': return token_ = kTokSemicolon;
      case '.': return token_ = kTokDot;
      default: fail(Error::syntax);
    }
  }
}

}  // namespace vorane::compiler::detail
