// Types: the tree pool's allocation and type records, sizes and the usual conversions,
// type specifiers, structures and unions (members packed byte by byte), declarators and
// abstract type names.
#include <array>
#include <vector>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

// Records made in a global context come from the bottom of the pool and last the whole
// compilation; all others come from the top, which the parser resets between statements.
std::int32_t Compiler::alloc_words(int n) {
  // The bottom grows up and the top grows down. The pool is full when a request would make them
  // cross.
  if (global_context()) {
    if (pool_.bottom + n > pool_.top) fail(Error::tree_pool_full);
    const int at = pool_.bottom;
    pool_.bottom += n;
    return at;
  }
  if (pool_.top - n < pool_.bottom) fail(Error::tree_pool_full);
  pool_.top -= n;
  return pool_.top;
}

// Pointer and function records take two words (kind, target). Arrays take a third word for the
// count, and structures and unions a third for their number.
std::int32_t Compiler::make_record(std::int32_t kind, std::int32_t a, std::int32_t b) {
  const int n = kind == kRecPointer || kind == kRecFunction ? 2 : 3;
  const std::int32_t at = alloc_words(n);
  pool_[at] = kind;
  pool_[at + 1] = a;
  if (n == 3) pool_[at + 2] = b;
  return at;
}

// Char is 1, short 2, long and float 4. An array multiplies in 64 bits: long[0x20000000] is
// 0x80000000 bytes, over 0x7FFFFFFF, and is refused. structure_specifier makes each record with -1
// in the word it fills with the size at the closing brace, and a negative size is refused.
std::int32_t Compiler::type_size(std::int32_t type) {
  switch (type) {
    case kLong: case kULong: case kFloat: return 4;
    case kShort: case kUShort: return 2;
    case kChar: case kUChar: return 1;
    default: break;
  }
  switch (record_kind(type)) {
    case kRecPointer: return 4;
    case kRecArray: {
      const std::int64_t size = std::int64_t{type_size(target(type))} * array_count(type);
      if (size > 0x7FFFFFFF) fail(Error::bad_declaration);
      return static_cast<std::int32_t>(size);
    }
    case kRecStruct: case kRecUnion:
      if (struct_size(type) < 0) fail(Error::bad_declaration);
      return struct_size(type);
    default: fail(Error::bad_declaration);
  }
}

// Float wins, then the wider operand, then the unsigned one at equal size. Short with ulong gives
// ulong, and long with ulong gives ulong. Two chars stay char.
std::int32_t Compiler::result_type(std::int32_t a, std::int32_t b) {
  if (a == kFloat || b == kFloat) return kFloat;
  const std::int32_t sa = type_size(a), sb = type_size(b);
  if (sa != sb) return sa > sb ? a : b;
  if (is_unsigned(a)) return a;
  if (is_unsigned(b)) return b;
  return a;
}

// Negative values are treated as basic types and compared exactly. Records must match kind at each
// level down their targets. Structures and unions are compared only by size, and arrays only by
// element type.
void Compiler::compatible(std::int32_t a, std::int32_t b) {
  for (;;) {
    if (a < 0 || b < 0) {
      if (a != b) fail(Error::type_mismatch);
      return;
    }
    if (pool_[a] != pool_[b]) fail(Error::type_mismatch);
    if (pool_[a] == kRecStruct || pool_[a] == kRecUnion) {
      if (struct_size(a) != struct_size(b)) fail(Error::type_mismatch);
      return;
    }
    a = target(a);
    b = target(b);
  }
}

bool Compiler::starts_type() const {
  switch (lex_.token) {
    case kKwInt: case kKwLong: case kKwShort: case kKwChar: case kKwFloat: case kKwSigned:
    case kKwUnsigned: case kKwStruct: case kKwUnion:
      return true;
    case kTokIdent:
      // A local entry that is itself a typedef counts. A global typedef counts only while the name
      // has no local declaration (local still kSymNew), so a local name hides it.
      return table_.syms[lex_.cur].kind == kSymTypedef || (table_.syms[lex_.cur].kind == kSymNew && table_.syms[lex_.glob].kind == kSymTypedef);
    default:
      return false;
  }
}

std::int32_t Compiler::type_specifier() {
  auto optional_int = [&] {
    if (lex_.token == kKwInt) next_token();
  };
  switch (lex_.token) {
    // Int and long both give kLong. A trailing "int" after long or short is taken and ignored.
    case kKwInt: next_token(); return kLong;
    case kKwLong: next_token(); optional_int(); return kLong;
    case kKwShort: next_token(); optional_int(); return kShort;
    case kKwChar: next_token(); return kChar;
    case kKwFloat: next_token(); return kFloat;
    case kKwSigned: case kKwUnsigned: {
      const bool is_signed = lex_.token == kKwSigned;
      next_token();
      switch (lex_.token) {
        case kKwInt: next_token(); return is_signed ? kLong : kULong;
        case kKwLong: next_token(); optional_int(); return is_signed ? kLong : kULong;
        case kKwShort: next_token(); optional_int(); return is_signed ? kShort : kUShort;
        case kKwChar: next_token(); return is_signed ? kChar : kUChar;
        // "signed" or "unsigned" with no type after it means long.
        default: return is_signed ? kLong : kULong;
      }
    }
    case kKwStruct: case kKwUnion: return structure_specifier();
    case kTokIdent: {
      // The local typedef is preferred. The global one is accepted only when the local entry is
      // still kSymNew.
      const int s = table_.syms[lex_.cur].kind == kSymTypedef ? lex_.cur : lex_.glob;
      if (table_.syms[s].kind == kSymTypedef && (s == lex_.cur || table_.syms[lex_.cur].kind == kSymNew)) {
        const std::int32_t t = table_.syms[s].type;
        next_token();
        return t;
      }
      break;
    }
    default: break;
  }
  // With no specifier, parameters and local declarations get kNoType so the caller can see it is
  // absent. Elsewhere the type defaults to long.
  if (context_ == kCtxParams || context_ == kCtxLocalDecl) return kNoType;
  return kLong;
}

std::int32_t Compiler::structure_specifier() {
  const NestingGuard nesting(*this);
  const bool is_union = lex_.token == kKwUnion;
  // The counter grows even for a reference to an existing tag. A definition's number qualifies its
  // member names, so equal member names in two structures get separate entries.
  const int number = ++decl_.struct_counter;
  next_token();
  int tag = -1;
  if (lex_.token == kTokIdent) {
    tag = lex_.cur;
    const int visible_tag = visible(lex_.cur, lex_.glob);
    next_token();
    // A tag without a brace refers to an earlier definition: an unseen tag or a name of another
    // kind is refused. A tag that is not kSymNew cannot be defined again.
    if (lex_.token != kTokLBrace) {
      if (table_.syms[visible_tag].kind == kSymNew) fail(Error::undefined_name);
      if (table_.syms[visible_tag].kind != kSymTag) fail(Error::type_mismatch);
      return table_.syms[visible_tag].type;
    }
    if (table_.syms[tag].kind != kSymNew) fail(Error::bad_declaration);
  } else if (lex_.token != kTokLBrace) {
    fail(Error::bad_declaration);
  }
  const std::int32_t record = make_record(is_union ? kRecUnion : kRecStruct, -1, number);
  // The tag is entered before the members are read, so a member can point to the structure being
  // defined.
  if (tag >= 0) {
    table_.syms[tag].kind = kSymTag;
    table_.syms[tag].type = record;
  }
  // Saved and restored around the members, so a nested structure's members and size do not disturb
  // the outer one's.
  const Context saved_context = context_;
  const std::int32_t saved_record = decl_.member_record, saved_size = decl_.member_size;
  const bool saved_union = decl_.member_union;
  context_ = global_context() ? kCtxGlobalMember : kCtxLocalMember;
  decl_.member_record = record;
  decl_.member_size = 0;
  decl_.member_union = is_union;
  next_token();
  while (lex_.token != kTokRBrace) {
    declaration();
    if (lex_.token != kTokSemicolon) fail(Error::bad_declaration);
    next_token();
  }
  pool_[record + 1] = decl_.member_size;  // the structure's size, now known
  context_ = saved_context;
  decl_.member_record = saved_record;
  decl_.member_size = saved_size;
  decl_.member_union = saved_union;
  next_token();
  return record;
}

// Collects the derived types of a declarator, innermost first; the caller applies them in
// reverse so that the outermost declarator is applied last.
void Compiler::declarator_chain(std::vector<std::array<std::int32_t, 2>>& ops, Declarator& d) {
  const NestingGuard nesting(*this);
  if (lex_.token == kTokStar) {
    next_token();
    declarator_chain(ops, d);
    // The pointer goes on after the recursion. "*a[3]" gives ops [array 3, pointer], applied in
    // reverse as an array of 3 pointers. "(*a)[3]" gives [pointer, array 3], a pointer to an
    // array.
    ops.push_back({kRecPointer, 0});
    return;
  }
  if (lex_.token == kTokLParen) {
    next_token();
    declarator_chain(ops, d);
    expect(kTokRParen);
  } else if (lex_.token == kTokIdent) {
    d.symbol = lex_.cur;
    // Member names are qualified with the enclosing structure's number (see qualify).
    if (context_ == kCtxGlobalMember || context_ == kCtxLocalMember)
      d.symbol = qualify(symbol_name(lex_.glob), struct_number(decl_.member_record));
    next_token();
  } else {
    fail(Error::bad_declaration);
  }
  for (;;) {
    if (lex_.token == kTokLParen) {
      // Parameters are read only at top level or in global declarations. Anywhere else only an
      // empty "()" is accepted.
      if (context_ == kCtxTop || context_ == kCtxGlobalDecl) {
        pool_.floor = kPoolWords + 1;
        reset_top();
        const Context saved = context_;
        context_ = kCtxParams;
        next_token();
        if (lex_.token != kTokRParen) {
          d.parameter_words = parameter_list();
          d.has_params = true;
        } else {
          next_token();
        }
        pool_.floor = pool_.top;  // the parameters' types live until the next function
        context_ = saved;
      } else {
        next_token();
        if (lex_.token != kTokRParen) fail(Error::bad_declaration);
        next_token();
      }
      ops.push_back({kRecFunction, 0});
      continue;
    }
    if (lex_.token == kTokLBracket) {
      next_token();
      if (lex_.token == kTokRBracket) {
        // "[]" is accepted only in kCtxKnr, where it becomes a pointer. An empty count elsewhere
        // is refused.
        if (context_ != kCtxKnr) fail(Error::bad_declaration);
        next_token();
        ops.push_back({kRecPointer, 0});
        continue;
      }
      const std::int32_t count = constant_expression();
      // A negative count is refused; zero is accepted.
      if (count < 0) fail(Error::bad_declaration);
      expect(kTokRBracket);
      ops.push_back({kRecArray, count});
      continue;
    }
    break;
  }
}

Declarator Compiler::declarator(std::int32_t base) {
  Declarator d;
  std::vector<std::array<std::int32_t, 2>> ops;
  declarator_chain(ops, d);
  std::int32_t type = base;
  // Applied in reverse, so the outermost declarator wraps the type last.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if ((*it)[0] == kRecArray) type = make_record(kRecArray, type, (*it)[1]);
    else type = make_record((*it)[0], type);
  }
  d.type = type;
  return d;
}

int Compiler::parameter_list() {
  // Parameters start at offset 8 and each takes 4 bytes whatever its type: the third is at 16. The
  // count of words is returned.
  std::int32_t offset = 8;
  int words = 0;
  for (;;) {
    const std::int32_t base = type_specifier();
    int symbol;
    std::int32_t type = kLong;
    // A bare name with no type is taken as long.
    if (base == kNoType) {
      if (lex_.token != kTokIdent) fail(Error::bad_declaration);
      symbol = lex_.cur;
      next_token();
    } else {
      const Declarator d = declarator(base);
      symbol = d.symbol;
      type = d.type;
      // An array parameter is passed as the address of its first element.
      if (is_array(type)) type = pointer_to(target(type));
    }
    Symbol& s = table_.syms[symbol];
    // Each parameter needs a fresh local entry. A repeated name, or one that stayed on the global
    // table, is refused.
    if (s.kind != kSymNew || symbol < kGlobalSymbols) fail(Error::bad_declaration);
    s.kind = kSymLocal;
    s.type = type;
    s.value = offset;
    offset += 4;
    ++words;
    if (lex_.token != kTokComma) break;
    next_token();
  }
  expect(kTokRParen);
  return words;
}

// For "char*[4]", the star is applied first and then the suffix, giving an array of 4 pointers to
// char.
std::int32_t Compiler::type_name() {
  std::int32_t type = type_specifier();
  if (type == kNoType) type = kLong;
  // Abstract declarator: pointers, then optional array or function suffixes.
  std::vector<std::array<std::int32_t, 2>> ops;
  while (lex_.token == kTokStar) {
    next_token();
    ops.push_back({kRecPointer, 0});
  }
  // Every star wraps the base type before any suffix is read.
  for (auto& o : ops) type = make_record(o[0], type);
  for (;;) {
    if (lex_.token == kTokLBracket) {
      next_token();
      const std::int32_t count = constant_expression();
      if (count < 0) fail(Error::bad_declaration);
      expect(kTokRBracket);
      type = make_record(kRecArray, type, count);
      continue;
    }
    if (lex_.token == kTokLParen) {
      // (*)(): pointer to function.
      next_token();
      // "(*)()" gives a pointer to a function returning the type, and "(*)" alone a pointer to it.
      // A "()" without the star makes a function type.
      if (lex_.token == kTokStar) {
        next_token();
        expect(kTokRParen);
        if (lex_.token == kTokLParen) {
          next_token();
          expect(kTokRParen);
          type = pointer_to(make_record(kRecFunction, type));
        } else {
          type = pointer_to(type);
        }
        continue;
      }
      expect(kTokRParen);
      type = make_record(kRecFunction, type);
      continue;
    }
    break;
  }
  return type;
}

}  // namespace vorane::compiler::detail
