// The lexer: tokens from the character stream, numbers and literal characters, nested
// comments, string literals in the name pool, and one token of pushback. Identifiers go to
// symbols.cpp for what they name.
#include <cstdlib>
#include <cstring>

#include "compiler/internal.h"
#include "platform/platform.h"

namespace vorane::compiler::detail {

// Copies only the TokenState part of the lexer, so a caller can save the current token, read ahead
// and hand the saved copy to unget_token.
TokenState Compiler::token_state() const { return lex_; }

// Puts `previous` back as the current token; the token read after it comes next.
void Compiler::unget_token(const TokenState& previous) {
  // The token now current moves to the single pushback slot, which next_token returns before
  // reading more characters; a second unget before that next_token replaces it.
  lex_.pushback = token_state();
  lex_.have_pushback = true;
  static_cast<TokenState&>(lex_) = previous;
}

// On a match the token is consumed; otherwise the miss goes to the diagnostics and the error list,
// nothing is thrown and the current token stays for the caller to parse.
void Compiler::expect(Code token) {
  if (lex_.token == token) {
    next_token();
    return;
  }
  // Tokens not named in the switch below are reported with the generic identifier message.
  const char* name = platform::system_message(platform::SystemMessage::identifier);
  switch (token) {
    case kTokLParen: name = "'('"; break;
    case kTokRParen: name = "')'"; break;
    case kTokRBracket: name = "']'"; break;
    case kTokColon: name = "':'"; break;
    case kTokSemicolon: name = "';'"; break;
    case kKwWhile: name = "'while'"; break;
    default: break;
  }
  // The position given is the innermost source frame's current line, with column 0.
  const SourceFrame& f = src_.frames.back();
  const std::string text = platform::system_message_with(platform::SystemMessage::missing_token, name);
  out_.diagnostics.push_back({f.path, f.line, 0, text, platform::system_message_gloss(platform::SystemMessage::missing_token), false, ""});
  append_message(platform::cp932_to_utf8_lossy(f.path) + "(" + std::to_string(f.line) + ") : " + text + "\n");
}

void Compiler::read_number() {
  std::uint32_t v = 0;
  lex_.is_float = false;
  bool decimal = true;
  // A leading 0 only matters before x or b; otherwise decimal stays set and the rest is read as
  // decimal digits, so 017 is 17, not octal.
  if (src_.ch == '0') {
    next_char();
    if (src_.ch == 'x' || src_.ch == 'X') {
      decimal = false;
      next_char();
      while (in_class(src_.ch, kClassHex)) {
        // OR-ing 0x20 lowercases a hex letter: 'F' becomes 'f', giving 15.
        const int d = src_.ch <= '9' ? src_.ch - '0' : (src_.ch | 0x20) - 'a' + 10;
        v = v * 16 + static_cast<std::uint32_t>(d);
        next_char();
      }
    } else if (src_.ch == 'b' || src_.ch == 'B') {
      decimal = false;
      next_char();
      while (src_.ch == '0' || src_.ch == '1') {
        v = v * 2 + static_cast<std::uint32_t>(src_.ch - '0');
        next_char();
      }
    }
  }
  if (decimal) {
    while (in_class(src_.ch, kClassDigit)) {
      v = v * 10 + static_cast<std::uint32_t>(src_.ch - '0');
      next_char();
    }
    // A fraction is rebuilt as text from the integer part and at most 512 fraction digits, then
    // parsed by strtof; v then holds the float's bit pattern, so 1.5 yields 0x3FC00000.
    if (src_.ch == '.') {
      std::string text = std::to_string(static_cast<std::int32_t>(v)) + ".";
      next_char();
      while (in_class(src_.ch, kClassDigit)) {
        if (text.size() < 512) text.push_back(static_cast<char>(src_.ch));
        next_char();
      }
      const float f = std::strtof(text.c_str(), nullptr);
      std::memcpy(&v, &f, 4);
      lex_.is_float = true;
    }
  }
  // An f suffix on an integer turns its value into a float, so 3f is read as 3.0f; on a number
  // that is already a float the suffix is simply skipped.
  if (src_.ch == 'f' || src_.ch == 'F') {
    next_char();
    if (!lex_.is_float) {
      const float f = static_cast<float>(static_cast<std::int32_t>(v));
      std::memcpy(&v, &f, 4);
      lex_.is_float = true;
    }
  }
  lex_.value = v;
}

// One character of a character constant or string literal; -1 for a backslash-newline,
// which stands for nothing.
int Compiler::literal_char() {
  // A literal cannot run past the end of its line except through a backslash-newline.
  if (src_.ch == '\n') fail(Error::string_across_lines);
  if (src_.ch != '\\') {
    const int c = src_.ch;
    next_char();
    return c;
  }
  next_char();
  int v = 0;
  switch (src_.ch) {
    case '\n': next_char(); return -1;
    case 'n': next_char(); return 10;
    case 'r': next_char(); return 13;
    case 't': next_char(); return 9;
    case 'b': next_char(); return 8;
    case 'f': next_char(); return 12;
    // At most two hex digits are read, so "\x414" gives 0x41 followed by the character '4'.
    case 'x':
      next_char();
      for (int i = 0; i < 2 && in_class(src_.ch, kClassHex); ++i) {
        v = v * 16 + (src_.ch <= '9' ? src_.ch - '0' : (src_.ch | 0x20) - 'a' + 10);
        next_char();
      }
      return v & 0xFF;
    // A backslash-zero takes up to three more octal digits: "\012" reads 0, 1, 2 and gives 10, and
    // a bare "\0" gives 0.
    case '0':
      next_char();
      for (int i = 0; i < 3 && src_.ch >= '0' && src_.ch <= '7'; ++i) {
        v = v * 8 + (src_.ch - '0');
        next_char();
      }
      return v & 0xFF;
    default:
      // A backslash and a digit from 1 to 9 read up to three decimal digits, masked to one byte:
      // "\65" is 65 and "\300" is 300 & 255 = 44.
      if (src_.ch >= '1' && src_.ch <= '9') {
        for (int i = 0; i < 3 && src_.ch >= '0' && src_.ch <= '9'; ++i) {
          v = v * 10 + (src_.ch - '0');
          next_char();
        }
        return v & 0xFF;
      }
      // Any other escaped character stands for itself, which covers \\, \' and \".
      v = src_.ch;
      next_char();
      return v;
  }
}

void Compiler::read_string() {
  next_char();
  // The literal's bytes go into the name pool at name_position, so the string's address is a pool
  // offset, and put always leaves one byte free for the closing NUL.
  const std::uint32_t start = table_.name_position;
  auto put = [&](int c) {
    if (table_.name_position + 1 >= kNamePool) fail(Error::name_pool_full);
    table_.arena[table_.name_position++] = static_cast<char>(c);
  };
  for (;;) {
    if (src_.ch == '"') {
      next_char();
      break;
    }
    // A lead byte and its trail byte are copied as they stand, so a trail byte is never taken for
    // a backslash or a quote.
    if (is_lead(src_.ch)) {
      put(src_.ch);
      next_char();
      put(src_.ch);
      next_char();
      continue;
    }
    const int c = literal_char();
    if (c >= 0) put(c);
  }
  put('\0');
  lex_.str_start = start;
  // The length counts the closing NUL: "ab" gives 3.
  lex_.str_length = table_.name_position - start;
}

// A pushed-back token is returned first and without touching the characters, so braces it holds
// are not counted again in brace_depth.
Code Compiler::next_token() {
  if (lex_.have_pushback) {
    lex_.have_pushback = false;
    static_cast<TokenState&>(lex_) = lex_.pushback;
    return lex_.token;
  }
  for (;;) {
    skip_white();
    if (is_ident_start(src_.ch)) {
      read_identifier();
      // When resolve_identifier gives no token, scanning resumes with the next character.
      if (resolve_identifier()) return lex_.token;
      continue;
    }
    if (in_class(src_.ch, kClassDigit)) {
      read_number();
      return lex_.token = kTokNumber;
    }
    if (src_.ch == '\'') {
      next_char();
      // A two-byte character constant packs lead and trail: bytes 0x82 0xA0 give 0x82A0.
      if (is_lead(src_.ch)) {
        const std::uint32_t lead = static_cast<std::uint32_t>(src_.ch);
        next_char();
        lex_.value = lead * 256 + static_cast<std::uint32_t>(src_.ch);
        next_char();
      } else {
        int c;
        // Backslash-newlines are skipped; the value is taken as an unsigned byte, and a constant
        // of more than one character fails at the closing-quote check.
        do c = literal_char(); while (c < 0);
        lex_.value = static_cast<std::uint8_t>(c);
      }
      if (src_.ch != '\'') fail(Error::missing_quote);
      next_char();
      lex_.is_float = false;
      return lex_.token = kTokNumber;
    }
    if (src_.ch == '"') {
      read_string();
      return lex_.token = kTokString;
    }
    const int c = src_.ch;
    next_char();
    // pick consumes the second character only when it matches, giving the two-character token;
    // otherwise the one-character token.
    auto pick = [&](int second, Code both, Code single) {
      if (src_.ch == second) {
        next_char();
        return both;
      }
      return single;
    };
    switch (c) {
      case '!': return lex_.token = pick('=', kTokNe, kTokNot);
      case '~': return lex_.token = kTokTilde;
      case '+':
        if (src_.ch == '+') { next_char(); return lex_.token = kTokInc; }
        return lex_.token = pick('=', kTokPlusAssign, kTokPlus);
      case '-':
        if (src_.ch == '-') { next_char(); return lex_.token = kTokDec; }
        if (src_.ch == '>') { next_char(); return lex_.token = kTokArrow; }
        return lex_.token = pick('=', kTokMinusAssign, kTokMinus);
      case '*': return lex_.token = pick('=', kTokStarAssign, kTokStar);
      case '/':
        // A line comment is skipped to its line feed, stepping over lead and trail bytes in pairs,
        // and the line feed itself is consumed before scanning goes on.
        if (src_.ch == '/') {
          while (src_.ch != '\n') {
            const bool lead = is_lead(src_.ch);
            next_char();
            if (lead && src_.ch != '\n') next_char();
          }
          next_char();
          continue;
        }
        if (src_.ch == '*') {
          next_char();
          src_.comment_depth = 1;
          while (src_.comment_depth > 0) {
            if (src_.ch == '*') {
              next_char();
              if (src_.ch == '/') {
                --src_.comment_depth;
                next_char();
              }
            } else if (src_.ch == '/') {
              next_char();
              if (src_.ch == '*') {
                ++src_.comment_depth;
                next_char();
              }
            } else if (is_lead(src_.ch)) {
              next_char();
              next_char();
            } else {
              next_char();
            }
          }
          continue;
        }
        return lex_.token = pick('=', kTokSlashAssign, kTokSlash);
      case '%': return lex_.token = pick('=', kTokPercentAssign, kTokPercent);
      case '>':
        // After a second '>' the pick tells >>= from >>; a single '>' is followed by the choice
        // between >= and >.
        if (src_.ch == '>') { next_char(); return lex_.token = pick('=', kTokShrAssign, kTokShr); }
        return lex_.token = pick('=', kTokGe, kTokGt);
      case '<':
        if (src_.ch == '<') { next_char(); return lex_.token = pick('=', kTokShlAssign, kTokShl); }
        return lex_.token = pick('=', kTokLe, kTokLt);
      case '=': return lex_.token = pick('=', kTokEq, kTokAssign);
      case '&':
        if (src_.ch == '&') { next_char(); return lex_.token = kTokAndAnd; }
        return lex_.token = pick('=', kTokAmpAssign, kTokAmp);
      case '|':
        if (src_.ch == '|') { next_char(); return lex_.token = kTokOrOr; }
        return lex_.token = pick('=', kTokPipeAssign, kTokPipe);
      case '^': return lex_.token = pick('=', kTokCaretAssign, kTokCaret);
      case '?': return lex_.token = kTokQuestion;
      case ',': return lex_.token = kTokComma;
      case '(': return lex_.token = kTokLParen;
      case ')': return lex_.token = kTokRParen;
      case '[': return lex_.token = kTokLBracket;
      case ']': return lex_.token = kTokRBracket;
      case '{':
        ++lex_.brace_depth;
        return lex_.token = kTokLBrace;
      case '}':
        --lex_.brace_depth;
        return lex_.token = kTokRBrace;
      case ':': return lex_.token = kTokColon;
      case ';': return lex_.token = kTokSemicolon;
      case '.': return lex_.token = kTokDot;
      // Any character not listed here, outside literals and comments, stops the compilation.
      default: fail(Error::syntax);
    }
  }
}

}  // namespace vorane::compiler::detail
