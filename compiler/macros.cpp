// Macros: #define (object-like, and function-like with parameters bound through "NAME_k"
// entries), expansion while the lexer reads, and "##name" splicing inside macro texts.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

// "##name" inside a macro text: a parameterless macro's text is spliced onto the characters
// before it (a parameter's argument text, which is how func##n becomes func7).
bool Compiler::splice() {
  // rp points at the "##"; the name after it is read, keeping a lead byte's trail byte and keeping
  // at most kMaxLineChars characters.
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
  // A "##" right after the name is skipped, so the text after it joins directly onto the spliced
  // text.
  if (p[0] == '#' && p[1] == '#') p += 2;
  const int e = find_global(name);
  // Names that are not macros are left to the caller.
  if (table_.syms[e].kind != kSymMacro) return false;
  if (src_.depth >= kMaxMacroDepth) fail(Error::macro_too_deep);
  // A positive type is a parameter count, and function-like macros cannot be spliced.
  if (table_.syms[e].type > 0) fail(Error::bad_directive);
  MacroFrame& m = src_.macros[src_.depth++];
  // The character after the name is saved as the one to take up once the spliced text ends; at the
  // end of the text a space stands in its place.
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
  // An empty entry is inserted and one of kind kSymNew is reused; any other existing entry,
  // including a macro already defined, fails.
  int e = find_global(name);
  if (table_.syms[e].kind == kSymEmpty) e = insert_global(name);
  else if (table_.syms[e].kind != kSymNew) fail(Error::bad_directive);
  src_.directives = false;
  // An object-like macro keeps the rest of the line verbatim, NUL included; type 0 marks it as
  // taking no arguments.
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
    // An empty list "()" ends with no parameters, so type becomes 0 and expand_macro treats the
    // macro as object-like.
    if (*p == ')' && params.empty()) break;
    if (!is_ident_start(*p)) fail(Error::syntax);
    std::string param;
    while (is_ident_char(*p)) {
      const bool lead = is_lead(*p);
      param.push_back(*p++);
      if (lead && *p) param.push_back(*p++);
    }
    // Each parameter gets its own global macro entry, e.g. MAX(a, b) makes MAX_0 and MAX_1; if
    // such a name already exists the definition fails.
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
    // A backslash-newline reads the next raw line into src_.line and the body goes on from its
    // start, with nothing added for the join.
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
      // Parameters match case-insensitively, so a parameter x also replaces X in the body.
      for (; k < params.size(); ++k)
        if (params[k].size() == word.size() &&
            std::equal(word.begin(), word.end(), params[k].begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
          break;
      // MAX(a, b) with body (a)>(b) is stored as (MAX_0)>(MAX_1).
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
  // type holds the parameter count and extra indexes the binding entries in macro_bindings.
  table_.syms[e].type = static_cast<std::int32_t>(params.size());
  table_.syms[e].kind = kSymMacro;
  table_.syms[e].extra = static_cast<std::int32_t>(src_.macro_bindings.size());
  src_.macro_bindings.push_back(std::move(bindings));
  src_.directives = true;
}

void Compiler::expand_macro(int symbol) {
  if (src_.depth >= kMaxMacroDepth) fail(Error::macro_too_deep);
  // The argument-area position from before this call's arguments is kept in the frame pushed
  // below.
  const std::uint32_t saved_args = table_.arg_position;
  const Symbol& m = table_.syms[symbol];
  if (m.type > 0) {
    const std::vector<int>& bindings = src_.macro_bindings[static_cast<std::size_t>(m.extra)];
    skip_white();
    // Without a '(' the arguments run up to a ';', which is left unread for the parser.
    int close = ';';
    if (src_.ch == '(') {
      close = ')';
      next_char();
    }
    const std::size_t count = bindings.size();
    for (std::size_t k = 0; k < count; ++k) {
      skip_white();
      // Each argument's text is written to the argument area, and its binding entry's value points
      // there, so reading MAX_0 yields that text.
      table_.syms[bindings[k]].value = static_cast<std::int32_t>(table_.arg_position);
      const int separator = k + 1 < count ? ',' : close;
      int level = 0;
      auto put = [&](int c) {
        if (table_.arg_position + 1 >= kNamePool + kArgArea) fail(Error::name_pool_full);
        table_.arena[table_.arg_position++] = static_cast<char>(c);
      };
      // Parentheses nest, so commas inside them stay part of the argument: in F(g(a, b), c) the
      // first argument is g(a, b).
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
      // Each argument is NUL-terminated; its separator is consumed unless it is the closing ';'.
      put('\0');
      if (separator != ';') next_char();
    }
  }
  if (src_.depth >= kMaxMacroDepth) fail(Error::macro_too_deep);
  // The frame holds where reading resumes and the current character, after which the macro's text
  // is read from its first character.
  src_.macros[src_.depth++] = MacroFrame{src_.rp, src_.ch, saved_args};
  src_.rp = arena_text(m.value);
  next_char();
}

}  // namespace vorane::compiler::detail
