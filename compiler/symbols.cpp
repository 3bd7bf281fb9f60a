// The symbol table: 7168 global entries found by hash with linear probing, 1024 local ones
// for the names of one function, all naming text in the name pool; and the lookup that turns
// an identifier into a keyword, a macro expansion or a symbol entry.
#include <cstring>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

namespace {

// Multiplies by 7 and XORs in each byte sign-extended, so bytes from 0x80 up, such as lead bytes,
// set the high bits. For "ab": 0*7^97 = 97, then 97*7 = 679, 679^98 = 709.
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

// Returns the text's offset in the arena. Nothing is ever taken back, and callers that want a
// terminator pass it in `n` (insert_global passes size + 1).
std::int32_t Compiler::pool_append(const char* text, std::size_t n) {
  if (table_.name_position + n > kNamePool) fail(Error::name_pool_full);
  const std::int32_t at = static_cast<std::int32_t>(table_.name_position);
  std::memcpy(table_.arena.data() + table_.name_position, text, n);
  table_.name_position += static_cast<std::uint32_t>(n);
  return at;
}

std::string_view Compiler::symbol_name(int symbol) const { return arena_text(table_.syms[symbol].name); }

// Probing starts at hash mod kGlobalSymbols and moves forward, wrapping past the last slot. It
// returns the first empty slot or the first match, and the caller tells them apart by kind. It
// fails only after every slot has been probed.
int Compiler::find_global(std::string_view name) {
  std::uint32_t i = hash_name(name) % kGlobalSymbols;
  for (int n = 0; n < kGlobalSymbols; ++n) {
    const Symbol& s = table_.syms[i];
    if (s.kind == kSymEmpty || name_matches(arena_text(s.name), name)) return static_cast<int>(i);
    i = i + 1 == kGlobalSymbols ? 0 : i + 1;
  }
  fail(Error::too_many_globals);
}

// An existing entry, whatever its kind, is returned unchanged. A new one gets its name and
// terminator copied into the pool and becomes kSymNew.
int Compiler::insert_global(std::string_view name) {
  const int e = find_global(name);
  if (table_.syms[e].kind != kSymEmpty) return e;
  std::string text(name);
  table_.syms[e].name = pool_append(text.c_str(), text.size() + 1);
  table_.syms[e].kind = kSymNew;
  return e;
}

// The mask works only because kLocalSymbols is a power of two. Local entries sit after the globals
// in syms, so the index returned is offset by kGlobalSymbols.
int Compiler::find_local(std::string_view name, std::uint32_t hash) {
  std::uint32_t i = hash & (kLocalSymbols - 1);
  for (int n = 0; n < kLocalSymbols; ++n) {
    const Symbol& s = table_.syms[kGlobalSymbols + i];
    if (s.kind == kSymEmpty || name_matches(arena_text(s.name), name)) return kGlobalSymbols + static_cast<int>(i);
    i = (i + 1) & (kLocalSymbols - 1);
  }
  fail(Error::too_many_locals);
}

// Member "x" of structure number 3 becomes the global entry "x_3".
int Compiler::qualify(std::string_view name, int number) {
  return insert_global(std::string(name) + "_" + std::to_string(number));
}

// Returns false after a macro expansion so the caller reads the expanded text. A keyword only sets
// the token.
bool Compiler::resolve_identifier() {
  const std::string_view name(lex_.ident, lex_.ident_length);
  int e = find_global(name);
  if (table_.syms[e].kind == kSymKeyword) {
    lex_.token = static_cast<Code>(table_.syms[e].value);
    return true;
  }
  if (table_.syms[e].kind == kSymMacro) {
    expand_macro(e);
    return false;
  }
  if (lex_.member_qualifier) e = qualify(name, lex_.member_qualifier);
  else if (table_.syms[e].kind == kSymEmpty) e = insert_global(name);
  lex_.cur = lex_.glob = e;
  lex_.token = kTokIdent;
  // Outside a global context each name also gets a local entry sharing the global's pooled name.
  // In statement context a local entry still kSymNew has not been declared, so lex_.cur stays on
  // the global.
  if (!global_context() && !lex_.member_qualifier) {
    const int l = find_local(name, hash_name(name));
    if (table_.syms[l].kind == kSymEmpty) {
      table_.syms[l] = Symbol{};
      table_.syms[l].name = table_.syms[e].name;
      table_.syms[l].kind = kSymNew;
    }
    if (!(context_ == kCtxStatement && table_.syms[l].kind == kSymNew)) lex_.cur = l;
  }
  return true;
}

}  // namespace vorane::compiler::detail
