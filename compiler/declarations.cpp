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
    if (bottom_ + n > top_) fail(Error::tree_pool_full);
    const int at = bottom_;
    bottom_ += n;
    return at;
  }
  if (top_ - n < bottom_) fail(Error::tree_pool_full);
  top_ -= n;
  return top_;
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
  switch (token_) {
    case kKwInt: case kKwLong: case kKwShort: case kKwChar: case kKwFloat: case kKwSigned:
    case kKwUnsigned: case kKwStruct: case kKwUnion:
      return true;
    case kTokIdent:
      return syms_[cur_].kind == kSymTypedef || (syms_[cur_].kind == kSymNew && syms_[glob_].kind == kSymTypedef);
    default:
      return false;
  }
}

std::int32_t Compiler::type_specifier() {
  auto optional_int = [&] {
    if (token_ == kKwInt) next_token();
  };
  switch (token_) {
    case kKwInt: next_token(); return kLong;
    case kKwLong: next_token(); optional_int(); return kLong;
    case kKwShort: next_token(); optional_int(); return kShort;
    case kKwChar: next_token(); return kChar;
    case kKwFloat: next_token(); return kFloat;
    case kKwSigned: case kKwUnsigned: {
      const bool is_signed = token_ == kKwSigned;
      next_token();
      switch (token_) {
        case kKwInt: next_token(); return is_signed ? kLong : kULong;
        case kKwLong: next_token(); optional_int(); return is_signed ? kLong : kULong;
        case kKwShort: next_token(); optional_int(); return is_signed ? kShort : kUShort;
        case kKwChar: next_token(); return is_signed ? kChar : kUChar;
        default: return is_signed ? kLong : kULong;
      }
    }
    case kKwStruct: case kKwUnion: return structure_specifier();
    case kTokIdent: {
      const int s = syms_[cur_].kind == kSymTypedef ? cur_ : glob_;
      if (syms_[s].kind == kSymTypedef && (s == cur_ || syms_[cur_].kind == kSymNew)) {
        const std::int32_t t = syms_[s].type;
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
  const bool is_union = token_ == kKwUnion;
  const int number = ++struct_counter_;
  next_token();
  int tag = -1;
  if (token_ == kTokIdent) {
    tag = cur_;
    const int visible_tag = visible(cur_, glob_);
    next_token();
    if (token_ != kTokLBrace) {
      if (syms_[visible_tag].kind == kSymNew) fail(Error::undefined_name);
      if (syms_[visible_tag].kind != kSymTag) fail(Error::type_mismatch);
      return syms_[visible_tag].type;
    }
    if (syms_[tag].kind != kSymNew) fail(Error::bad_declaration);
  } else if (token_ != kTokLBrace) {
    fail(Error::bad_declaration);
  }
  const std::int32_t record = make_record(is_union ? kRecUnion : kRecStruct, -1, number);
  if (tag >= 0) {
    syms_[tag].kind = kSymTag;
    syms_[tag].type = record;
  }
  const Context saved_context = context_;
  const std::int32_t saved_record = member_record_, saved_size = member_size_;
  const bool saved_union = member_union_;
  context_ = global_context() ? kCtxGlobalMember : kCtxLocalMember;
  member_record_ = record;
  member_size_ = 0;
  member_union_ = is_union;
  next_token();
  while (token_ != kTokRBrace) {
    declaration();
    if (token_ != kTokSemicolon) fail(Error::bad_declaration);
    next_token();
  }
  pool_[record + 1] = member_size_;
  context_ = saved_context;
  member_record_ = saved_record;
  member_size_ = saved_size;
  member_union_ = saved_union;
  next_token();
  return record;
}

// Collects the derived types of a declarator, innermost first; the caller applies them in
// reverse so that the outermost declarator is applied last.
void Compiler::declarator_chain(std::vector<std::array<std::int32_t, 2>>& ops, Declarator& d) {
  const NestingGuard nesting(*this);
  if (token_ == kTokStar) {
    next_token();
    declarator_chain(ops, d);
    ops.push_back({kRecPointer, 0});
    return;
  }
  if (token_ == kTokLParen) {
    next_token();
    declarator_chain(ops, d);
    expect(kTokRParen);
  } else if (token_ == kTokIdent) {
    d.symbol = cur_;
    if (context_ == kCtxGlobalMember || context_ == kCtxLocalMember)
      d.symbol = qualify(symbol_name(glob_), pool_[member_record_ + 2]);
    next_token();
  } else {
    fail(Error::bad_declaration);
  }
  for (;;) {
    if (token_ == kTokLParen) {
      if (context_ == kCtxTop || context_ == kCtxGlobalDecl) {
        floor_ = kPoolWords + 1;
        reset_top();
        const Context saved = context_;
        context_ = kCtxParams;
        next_token();
        if (token_ != kTokRParen) {
          parameter_list();
          d.has_params = true;
        } else {
          next_token();
        }
        floor_ = top_;  // the parameters' types live until the next function
        context_ = saved;
      } else {
        next_token();
        if (token_ != kTokRParen) fail(Error::bad_declaration);
        next_token();
      }
      ops.push_back({kRecFunction, 0});
      continue;
    }
    if (token_ == kTokLBracket) {
      next_token();
      if (token_ == kTokRBracket) {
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
      if (token_ != kTokIdent) fail(Error::bad_declaration);
      symbol = cur_;
      next_token();
    } else {
      const Declarator d = declarator(base);
      symbol = d.symbol;
      type = d.type;
      // An array parameter is passed as the address of its first element.
      if (is_array(type)) type = pointer_to(pool_[type + 1]);
    }
    Symbol& s = syms_[symbol];
    if (s.kind != kSymNew || symbol < kGlobalSymbols) fail(Error::bad_declaration);
    s.kind = kSymLocal;
    s.type = type;
    s.value = offset;
    offset += 4;
    if (token_ != kTokComma) break;
    next_token();
  }
  expect(kTokRParen);
}

std::int32_t Compiler::type_name() {
  std::int32_t type = type_specifier();
  if (type == kNoType) type = kLong;
  // Abstract declarator: pointers, then optional array or function suffixes.
  std::vector<std::array<std::int32_t, 2>> ops;
  while (token_ == kTokStar) {
    next_token();
    ops.push_back({kRecPointer, 0});
  }
  for (auto& o : ops) type = make_record(o[0], type);
  for (;;) {
    if (token_ == kTokLBracket) {
      next_token();
      const std::int32_t count = constant_expression();
      if (count < 0) fail(Error::bad_declaration);
      expect(kTokRBracket);
      type = make_record(kRecArray, type, count);
      continue;
    }
    if (token_ == kTokLParen) {
      // (*)(): pointer to function.
      next_token();
      if (token_ == kTokStar) {
        next_token();
        expect(kTokRParen);
        if (token_ == kTokLParen) {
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
  Symbol& s = syms_[symbol];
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
    if (token_ == kKwStatic) {
      if (context_ == kCtxLocalDecl) context_ = kCtxStaticLocal;
      else if (context_ == kCtxGlobalDecl) is_static = true;
      else fail(Error::bad_declaration);
      next_token();
    } else if (token_ == kKwExtern) {
      is_extern = true;
      next_token();
    } else if (token_ == kKwTypedef) {
      if (context_ == kCtxGlobalDecl) context_ = kCtxGlobalTypedef;
      else if (context_ == kCtxLocalDecl) context_ = kCtxLocalTypedef;
      else fail(Error::bad_declaration);
      next_token();
    } else {
      break;
    }
  }
  const std::int32_t base = type_specifier();
  if (base == kNoType || token_ == kTokSemicolon) return;
  bool first = true;
  for (;;) {
    const Declarator d = declarator(base);
    if (first && pending_trap_ >= 0) {
      const int number = pending_trap_;
      pending_trap_ = -1;
      declare_function(d.symbol, d.type, is_static);
      builtin_stub(d.symbol, number);
      return;
    }
    if (d.has_params || token_ == kTokLBrace) {
      if (!first) fail(Error::bad_declaration);
      function_definition(d, is_static, is_extern);
      return;
    }
    if (is_function(d.type) && context_ == kCtxGlobalDecl) {
      declare_function(d.symbol, d.type, is_static);
    } else {
      variable_definition(d, is_extern);
    }
    if (token_ != kTokComma) break;
    next_token();
    first = false;
  }
  if (token_ != kTokSemicolon) fail(Error::bad_declaration);
}

void Compiler::function_definition(const Declarator& d, bool is_static, bool is_extern) {
  if (context_ != kCtxGlobalDecl || !is_function(d.type)) fail(Error::bad_declaration);
  declare_function(d.symbol, d.type, is_static);
  Symbol& f = syms_[d.symbol];
  const std::int32_t ret = f.type;
  // K&R parameter declarations give the parameters named in the list their types.
  context_ = kCtxKnr;
  while (token_ != kTokLBrace) {
    declaration();
    if (token_ != kTokSemicolon) fail(Error::bad_declaration);
    next_token();
  }
  ++function_index_;
  function_symbol_ = d.symbol;
  frame_size_ = 0;
  static_locals_.clear();
  prologue(d.symbol);
  if (emitting_ && is_extern) {
    const std::string name = function_name(d.symbol);
    if (name.size() >= 32) fail(Error::bad_declaration);
    if (!export_function(name, ret < 0 ? ret : -1, labels_[static_cast<std::size_t>(f.value)].word)) fail(Error::bad_declaration);
  }
  return_label_ = new_label();
  context_ = kCtxStatement;
  next_token();
  while (token_ != kTokRBrace) statement();
  epilogue();
  function_symbol_ = -1;
}

void Compiler::variable_definition(const Declarator& d, bool is_extern) {
  Symbol& s = syms_[d.symbol];
  const std::int32_t type = d.type;
  if (!global_context()) floor_ = top_;  // keep the declared type's records
  switch (context_) {
    case kCtxKnr:
      if (s.kind != kSymLocal || s.value < 8 || s.type != kLong) fail(Error::bad_declaration);
      if (!is_basic(type) && !is_pointer(type)) fail(Error::type_mismatch);
      s.type = type;
      return;
    case kCtxGlobalMember: case kCtxLocalMember: {
      const std::int32_t offset = member_union_ ? 0 : member_size_;
      if (s.kind != kSymNew && !(s.kind == kSymMember && s.value == offset)) fail(Error::bad_declaration);
      const std::int32_t size = type_size(type);
      s.kind = kSymMember;
      s.type = type;
      s.value = offset;
      if (member_union_) member_size_ = std::max(member_size_, size);
      else member_size_ += size;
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
        if (std::uint64_t{extern_offset_} + size > vm::extern_area_size()) fail(Error::program_area_full);
        address = vm::extern_area() + extern_offset_;
        extern_offset_ += size;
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
        static_locals_.push_back(d.symbol);
      }
      if (token_ == kTokAssign) {
        const std::string name(arena_text(s.name));
        listing(".global\t%s\n", name.c_str());
        listing("%s:\n", name.c_str());
        const Context saved = context_;
        context_ = kCtxStatement;
        next_token();
        initialising_extern_ = is_extern;
        static_initialiser(type, address, name, 0);
        initialising_extern_ = false;
        context_ = saved;
      }
      return;
    }
    case kCtxLocalDecl: {
      if (s.kind != kSymNew || d.symbol < kGlobalSymbols) fail(Error::bad_declaration);
      frame_size_ += type_size(type);
      s.kind = kSymLocal;
      s.type = type;
      s.value = -20 - frame_size_;
      if (token_ == kTokAssign) {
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
  const bool brace = c.token_ == kTokLBrace;
  if (brace) c.next_token();
  std::int32_t i = 0;
  for (;;) {
    if (c.token_ == kTokRBrace || c.token_ == kTokSemicolon) break;
    if (i >= count) c.fail(Error::type_mismatch);
    if (c.token_ == kTokComma) {
      gap(static_cast<std::uint32_t>(size));
      ++i;
      c.next_token();
      continue;
    }
    element(elem, i * size);
    ++i;
    if (c.token_ == kTokRBrace || c.token_ == kTokSemicolon || i == count) break;
    if (c.token_ != kTokComma) c.fail(Error::type_mismatch);
    c.next_token();
  }
  if (i < count) gap(static_cast<std::uint32_t>((count - i) * size));
  if (brace) {
    if (c.token_ != kTokRBrace) c.fail(Error::type_mismatch);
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
    if (initialising_extern_ && !labels_[static_cast<std::size_t>(syms_[symbol].value)].defined) fail(Error::type_mismatch);
    const std::uint32_t word = label_operand(syms_[symbol].value, at - image_);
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
