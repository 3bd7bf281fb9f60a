// Types, declarations and symbols: the tree pool's type records, type specifiers and
// declarators, structures and unions (members packed byte by byte), functions with prototype
// or K&R parameters, storage placement and initialisers.
#include <cmath>
#include <cstring>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

// Records made in a global context come from the bottom of the pool and last the whole
// compilation; all others come from the top, which the parser resets between statements.
std::int32_t Compiler::alloc_words(int n) {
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

std::int32_t Compiler::make_record(std::int32_t kind, std::int32_t a, std::int32_t b) {
  const int n = kind == kRecPointer || kind == kRecFunction ? 2 : 3;
  const std::int32_t at = alloc_words(n);
  pool_[at] = kind;
  pool_[at + 1] = a;
  if (n == 3) pool_[at + 2] = b;
  return at;
}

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
      const std::int64_t size = std::int64_t{type_size(pool_[type + 1])} * pool_[type + 2];
      if (size > 0x7FFFFFFF) fail(Error::bad_declaration);
      return static_cast<std::int32_t>(size);
    }
    case kRecStruct: case kRecUnion:
      if (pool_[type + 1] < 0) fail(Error::bad_declaration);
      return pool_[type + 1];
    default: fail(Error::bad_declaration);
  }
}

std::int32_t Compiler::result_type(std::int32_t a, std::int32_t b) {
  if (a == kFloat || b == kFloat) return kFloat;
  const std::int32_t sa = type_size(a), sb = type_size(b);
  if (sa != sb) return sa > sb ? a : b;
  if (is_unsigned(a)) return a;
  if (is_unsigned(b)) return b;
  return a;
}

void Compiler::compatible(std::int32_t a, std::int32_t b) {
  for (;;) {
    if (a < 0 || b < 0) {
      if (a != b) fail(Error::type_mismatch);
      return;
    }
    if (pool_[a] != pool_[b]) fail(Error::type_mismatch);
    if (pool_[a] == kRecStruct || pool_[a] == kRecUnion) {
      if (pool_[a + 1] != pool_[b + 1]) fail(Error::type_mismatch);
      return;
    }
    a = pool_[a + 1];
    b = pool_[b + 1];
  }
}

bool Compiler::starts_type() const {
  switch (lex_.token) {
    case kKwInt: case kKwLong: case kKwShort: case kKwChar: case kKwFloat: case kKwSigned:
    case kKwUnsigned: case kKwStruct: case kKwUnion:
      return true;
    case kTokIdent:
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
        default: return is_signed ? kLong : kULong;
      }
    }
    case kKwStruct: case kKwUnion: return structure_specifier();
    case kTokIdent: {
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
  if (context_ == kCtxParams || context_ == kCtxLocalDecl) return kNoType;
  return kLong;
}

std::int32_t Compiler::structure_specifier() {
  const NestingGuard nesting(*this);
  const bool is_union = lex_.token == kKwUnion;
  const int number = ++decl_.struct_counter;
  next_token();
  int tag = -1;
  if (lex_.token == kTokIdent) {
    tag = lex_.cur;
    const int visible_tag = visible(lex_.cur, lex_.glob);
    next_token();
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
  if (tag >= 0) {
    table_.syms[tag].kind = kSymTag;
    table_.syms[tag].type = record;
  }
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
  pool_[record + 1] = decl_.member_size;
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
    ops.push_back({kRecPointer, 0});
    return;
  }
  if (lex_.token == kTokLParen) {
    next_token();
    declarator_chain(ops, d);
    expect(kTokRParen);
  } else if (lex_.token == kTokIdent) {
    d.symbol = lex_.cur;
    if (context_ == kCtxGlobalMember || context_ == kCtxLocalMember)
      d.symbol = qualify(symbol_name(lex_.glob), pool_[decl_.member_record + 2]);
    next_token();
  } else {
    fail(Error::bad_declaration);
  }
  for (;;) {
    if (lex_.token == kTokLParen) {
      if (context_ == kCtxTop || context_ == kCtxGlobalDecl) {
        pool_.floor = kPoolWords + 1;
        reset_top();
        const Context saved = context_;
        context_ = kCtxParams;
        next_token();
        if (lex_.token != kTokRParen) {
          parameter_list();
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
        if (context_ != kCtxKnr) fail(Error::bad_declaration);
        next_token();
        ops.push_back({kRecPointer, 0});
        continue;
      }
      const std::int32_t count = constant_expression();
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
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if ((*it)[0] == kRecArray) type = make_record(kRecArray, type, (*it)[1]);
    else type = make_record((*it)[0], type);
  }
  d.type = type;
  return d;
}

void Compiler::parameter_list() {
  std::int32_t offset = 8;
  for (;;) {
    const std::int32_t base = type_specifier();
    int symbol;
    std::int32_t type = kLong;
    if (base == kNoType) {
      if (lex_.token != kTokIdent) fail(Error::bad_declaration);
      symbol = lex_.cur;
      next_token();
    } else {
      const Declarator d = declarator(base);
      symbol = d.symbol;
      type = d.type;
      // An array parameter is passed as the address of its first element.
      if (is_array(type)) type = pointer_to(pool_[type + 1]);
    }
    Symbol& s = table_.syms[symbol];
    if (s.kind != kSymNew || symbol < kGlobalSymbols) fail(Error::bad_declaration);
    s.kind = kSymLocal;
    s.type = type;
    s.value = offset;
    offset += 4;
    if (lex_.token != kTokComma) break;
    next_token();
  }
  expect(kTokRParen);
}

std::int32_t Compiler::type_name() {
  std::int32_t type = type_specifier();
  if (type == kNoType) type = kLong;
  // Abstract declarator: pointers, then optional array or function suffixes.
  std::vector<std::array<std::int32_t, 2>> ops;
  while (lex_.token == kTokStar) {
    next_token();
    ops.push_back({kRecPointer, 0});
  }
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

void Compiler::declare_function(int symbol, std::int32_t type, bool is_static) {
  if (!is_function(type) || symbol >= kGlobalSymbols || !(context_ == kCtxTop || context_ == kCtxGlobalDecl)) fail(Error::bad_declaration);
  Symbol& s = table_.syms[symbol];
  const std::int32_t ret = pool_[type + 1];
  if (s.kind == kSymFunction) {
    compatible(s.type, ret);
  } else if (s.kind != kSymNew) {
    fail(Error::bad_declaration);
  }
  s.kind = kSymFunction;
  s.type = ret;
  if (is_static) s.is_static = true;
  if (s.value == 0) s.value = new_label();
}

void Compiler::declaration() {
  bool is_static = false, is_extern = false;
  for (;;) {
    if (lex_.token == kKwStatic) {
      if (context_ == kCtxLocalDecl) context_ = kCtxStaticLocal;
      else if (context_ == kCtxGlobalDecl) is_static = true;
      else fail(Error::bad_declaration);
      next_token();
    } else if (lex_.token == kKwExtern) {
      is_extern = true;
      next_token();
    } else if (lex_.token == kKwTypedef) {
      if (context_ == kCtxGlobalDecl) context_ = kCtxGlobalTypedef;
      else if (context_ == kCtxLocalDecl) context_ = kCtxLocalTypedef;
      else fail(Error::bad_declaration);
      next_token();
    } else {
      break;
    }
  }
  const std::int32_t base = type_specifier();
  if (base == kNoType || lex_.token == kTokSemicolon) return;
  bool first = true;
  for (;;) {
    const Declarator d = declarator(base);
    if (first && src_.pending_trap >= 0) {
      const int number = src_.pending_trap;
      src_.pending_trap = -1;
      declare_function(d.symbol, d.type, is_static);
      builtin_stub(d.symbol, number);
      return;
    }
    if (d.has_params || lex_.token == kTokLBrace) {
      if (!first) fail(Error::bad_declaration);
      function_definition(d, is_static, is_extern);
      return;
    }
    if (is_function(d.type) && context_ == kCtxGlobalDecl) {
      declare_function(d.symbol, d.type, is_static);
    } else {
      variable_definition(d, is_extern);
    }
    if (lex_.token != kTokComma) break;
    next_token();
    first = false;
  }
  if (lex_.token != kTokSemicolon) fail(Error::bad_declaration);
}

void Compiler::function_definition(const Declarator& d, bool is_static, bool is_extern) {
  if (context_ != kCtxGlobalDecl || !is_function(d.type)) fail(Error::bad_declaration);
  declare_function(d.symbol, d.type, is_static);
  Symbol& f = table_.syms[d.symbol];
  const std::int32_t ret = f.type;
  // K&R parameter declarations give the parameters named in the list their types.
  context_ = kCtxKnr;
  while (lex_.token != kTokLBrace) {
    declaration();
    if (lex_.token != kTokSemicolon) fail(Error::bad_declaration);
    next_token();
  }
  ++fn_.index;
  fn_.symbol = d.symbol;
  fn_.frame_size = 0;
  fn_.static_locals.clear();
  prologue(d.symbol);
  if (code_.emitting && is_extern) {
    const std::string name = function_name(d.symbol);
    if (name.size() >= 32) fail(Error::bad_declaration);
    if (!export_function(name, ret < 0 ? ret : -1, code_.labels[static_cast<std::size_t>(f.value)].word)) fail(Error::bad_declaration);
  }
  fn_.return_label = new_label();
  context_ = kCtxStatement;
  next_token();
  while (lex_.token != kTokRBrace) statement();
  epilogue();
  fn_.symbol = -1;
}

void Compiler::variable_definition(const Declarator& d, bool is_extern) {
  Symbol& s = table_.syms[d.symbol];
  const std::int32_t type = d.type;
  if (!global_context()) pool_.floor = pool_.top;  // keep the declared type's records
  switch (context_) {
    case kCtxKnr:
      if (s.kind != kSymLocal || s.value < 8 || s.type != kLong) fail(Error::bad_declaration);
      if (!is_basic(type) && !is_pointer(type)) fail(Error::type_mismatch);
      s.type = type;
      return;
    case kCtxGlobalMember: case kCtxLocalMember: {
      const std::int32_t offset = decl_.member_union ? 0 : decl_.member_size;
      if (s.kind != kSymNew && !(s.kind == kSymMember && s.value == offset)) fail(Error::bad_declaration);
      const std::int32_t size = type_size(type);
      s.kind = kSymMember;
      s.type = type;
      s.value = offset;
      if (decl_.member_union) decl_.member_size = std::max(decl_.member_size, size);
      else decl_.member_size += size;
      return;
    }
    case kCtxGlobalTypedef: case kCtxLocalTypedef:
      if (s.kind != kSymNew) fail(Error::bad_declaration);
      s.kind = kSymTypedef;
      s.type = type;
      return;
    case kCtxGlobalDecl: case kCtxStaticLocal: {
      if (s.kind != kSymNew) fail(Error::bad_declaration);
      const std::uint32_t size = static_cast<std::uint32_t>(type_size(type));
      std::uint32_t address;
      if (is_extern) {
        if (std::uint64_t{decl_.extern_offset} + size > vm::extern_area_size()) fail(Error::program_area_full);
        address = vm::extern_area() + decl_.extern_offset;
        decl_.extern_offset += size;
      } else {
        address = place_data(size);
      }
      s.kind = kSymGlobal;
      s.type = type;
      s.value = static_cast<std::int32_t>(address);
      if (context_ == kCtxStaticLocal) {
        std::string stored(symbol_name(d.symbol));
        stored += ".";
        s.name = pool_append(stored.c_str(), stored.size() + 1);
        fn_.static_locals.push_back(d.symbol);
      }
      if (lex_.token == kTokAssign) {
        const std::string name(arena_text(s.name));
        listing(".global\t%s\n", name.c_str());
        listing("%s:\n", name.c_str());
        const Context saved = context_;
        context_ = kCtxStatement;
        next_token();
        decl_.initialising_extern = is_extern;
        static_initialiser(type, address, name, 0);
        decl_.initialising_extern = false;
        context_ = saved;
      }
      return;
    }
    case kCtxLocalDecl: {
      if (s.kind != kSymNew || d.symbol < kGlobalSymbols) fail(Error::bad_declaration);
      fn_.frame_size += type_size(type);
      s.kind = kSymLocal;
      s.type = type;
      s.value = -20 - fn_.frame_size;
      if (lex_.token == kTokAssign) {
        const std::string name(symbol_name(d.symbol));
        context_ = kCtxStatement;
        next_token();
        local_initialiser(type, s.value, name, -1);
        context_ = kCtxLocalDecl;
      }
      return;
    }
    default:
      fail(Error::bad_declaration);
  }
}

// Element lists of arrays: "{" optional; an empty element skips one; the list ends at "}"
// or ";", or after the last element.
namespace {
template <class Element>
void element_list(Compiler& c, std::int32_t type, Element&& element, std::function<void(std::uint32_t)> gap) {
  const std::int32_t elem = c.pool_[type + 1];
  const std::int32_t count = c.pool_[type + 2];
  const std::int32_t size = c.type_size(elem);
  const bool brace = c.lex_.token == kTokLBrace;
  if (brace) c.next_token();
  std::int32_t i = 0;
  for (;;) {
    if (c.lex_.token == kTokRBrace || c.lex_.token == kTokSemicolon) break;
    if (i >= count) c.fail(Error::type_mismatch);
    if (c.lex_.token == kTokComma) {
      gap(static_cast<std::uint32_t>(size));
      ++i;
      c.next_token();
      continue;
    }
    element(elem, i * size);
    ++i;
    if (c.lex_.token == kTokRBrace || c.lex_.token == kTokSemicolon || i == count) break;
    if (c.lex_.token != kTokComma) c.fail(Error::type_mismatch);
    c.next_token();
  }
  if (i < count) gap(static_cast<std::uint32_t>((count - i) * size));
  if (brace) {
    if (c.lex_.token != kTokRBrace) c.fail(Error::type_mismatch);
    c.next_token();
  }
}
}  // namespace

void Compiler::static_initialiser(std::int32_t type, std::uint32_t address, const std::string& name, std::uint32_t offset) {
  const NestingGuard nesting(*this);
  if (is_array(type)) {
    element_list(*this, type,
                 [&](std::int32_t elem, std::int32_t at) {
                   static_initialiser(elem, address, name, offset + static_cast<std::uint32_t>(at));
                 },
                 [&](std::uint32_t bytes) { listing("\t.byte ? dup(%u)\n", bytes); });
    return;
  }
  if (!is_basic(type) && !is_pointer(type)) fail(Error::type_mismatch);
  const Expr e = value(assignment());
  const std::uint32_t at = address + offset;
  const std::int32_t n = e.node;
  if (is_const(n)) {
    std::uint32_t v = static_cast<std::uint32_t>(op(n, 1));
    const bool f = op(n, 2) != 0;
    float fv;
    std::memcpy(&fv, &v, 4);
    if (type == kFloat) {
      if (!f) {
        fv = static_cast<float>(static_cast<std::int32_t>(v));
        std::memcpy(&v, &fv, 4);
      }
      write_bytes(at, &v, 4);
      listing("\t.float %f\n", static_cast<double>(fv));
    } else {
      if (f) v = static_cast<std::uint32_t>(std::isfinite(fv) && std::fabs(fv) < 2147483648.0f ? static_cast<std::int32_t>(fv) : 0);
      const std::int32_t size = type_size(type);
      write_bytes(at, &v, static_cast<std::uint32_t>(size));
      if (size == 1) listing("\t.byte %d\n", static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
      else if (size == 2) listing("\t.short %d\n", static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
      else listing("\t.long %d\n", static_cast<std::int32_t>(v));
    }
  } else if (!is_pointer(type)) {
    fail(Error::type_mismatch);
  } else if (K(n) == kNAddr && K(op(n, 1)) == kNGlobal) {
    const std::uint32_t target_address = static_cast<std::uint32_t>(op(op(n, 1), 1));
    write_bytes(at, &target_address, 4);
    listing("\t.long %d\n", static_cast<std::int32_t>(target_address));
  } else if (K(n) == kNFunc) {
    const int symbol = op(n, 1);
    // Only words inside the image can wait in a label's fixup chain.
    if (decl_.initialising_extern && !code_.labels[static_cast<std::size_t>(table_.syms[symbol].value)].defined) fail(Error::type_mismatch);
    const std::uint32_t word = label_operand(table_.syms[symbol].value, at - code_.image);
    write_bytes(at, &word, 4);
    listing("\t.long $%s\n", function_name(symbol).c_str());
  } else if (K(n) == kNString) {
    const std::uint32_t word = place_string(op(n, 1), static_cast<std::uint32_t>(op(n, 2)));
    write_bytes(at, &word, 4);
  } else {
    fail(Error::type_mismatch);
  }
  reset_top();
}

void Compiler::local_initialiser(std::int32_t type, std::int32_t offset, const std::string& name, std::int32_t element_offset) {
  const NestingGuard nesting(*this);
  if (is_array(type)) {
    element_list(*this, type,
                 [&](std::int32_t elem, std::int32_t at) {
                   local_initialiser(elem, offset + at, name, (element_offset < 0 ? 0 : element_offset) + at);
                 },
                 [&](std::uint32_t) {});
    return;
  }
  if (!is_basic(type) && !is_pointer(type)) fail(Error::type_mismatch);
  Expr e = value(assignment());
  // Arrays take element lists only, as in static data: a string literal is a pointer's value,
  // never an element's (it would store the low bytes of the text's address).
  if (element_offset >= 0 && !is_pointer(type) && K(e.node) == kNString) fail(Error::type_mismatch);
  if (type == kFloat && e.type != kFloat) e = to_float(e);
  else if (type != kFloat && e.type == kFloat) e = to_int(e);
  compile_expression(e.node);
  const std::int32_t size = type_size(type);
  const std::string shown = element_offset < 0 ? name : name + "[" + std::to_string(element_offset) + "]";
  const char* mnemonic = size == 1 ? "movb" : size == 2 ? "movw" : "movl";
  const vm::Op store = size == 1 ? vm::Op::movb_dr : size == 2 ? vm::Op::movw_dr : vm::Op::movl_dr;
  emit_listed(store, rA(), rA(), static_cast<std::uint32_t>(offset),
              "\t" + std::string(mnemonic) + "\t" + shown + ", r" + std::to_string(rA()) + "\n");
  reset_top();
}

}  // namespace vorane::compiler::detail
