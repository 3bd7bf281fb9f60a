// Expressions: trees of nodes in the top of the tree pool, built with the value conversion,
// constant folding (32-bit wrap-around, floats in single precision), pointer scaling by the
// element size, the unsigned rules and the casts.
#include <cmath>
#include <cstring>
#include <iterator>

#include "compiler/internal.h"

namespace vorane::compiler::detail {
namespace {

// Reads a float's bits as a word, the way constant nodes store them.
float as_float(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
std::uint32_t float_bits(float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
// Truncation toward zero; values no 32-bit integer holds give 0x80000000 like the machine's
// conversion on the original hardware.
std::uint32_t truncate(float f) {
  // For example, 3e9f, infinity and NaN all give 0x80000000. So does -2147483648.0f, which is also
  // the value the cast would give.
  if (!std::isfinite(f) || std::fabs(f) >= 2147483648.0f) return 0x80000000u;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
}

}  // namespace

// Allocates operands+1 words in the pool and returns the index of the first. Word 0 is the kind
// and the operands follow; a node with fewer operands takes fewer words.
std::int32_t Compiler::node(Code kind, std::int32_t a, std::int32_t b, std::int32_t c, int operands) {
  const std::int32_t at = alloc_words(operands + 1);
  pool_[at] = kind;
  if (operands > 0) pool_[at + 1] = a;
  if (operands > 1) pool_[at + 2] = b;
  if (operands > 2) pool_[at + 3] = c;
  return at;
}

// Operand 1 holds the value's bits, and operand 2 is 1 for a float and 0 otherwise.
std::int32_t Compiler::constant(std::uint32_t value, bool is_float) {
  return node(kNConst, static_cast<std::int32_t>(value), is_float ? 1 : 0, 0, 2);
}

// char and short widen to long, and their unsigned forms widen to unsigned long. All other types
// are returned unchanged.
std::int32_t Compiler::widen(std::int32_t type) const {
  if (type == kChar || type == kShort) return kLong;
  if (type == kUChar || type == kUShort) return kULong;
  return type;
}

// Turns a node that names storage (global, local or dereference) into a load chosen by the type's
// size and sign, typed with the widened type. Other nodes pass through unchanged. An array becomes
// the address of its first element, typed as a pointer to the element. A function stays as it is,
// and any other type, such as a structure, is a type_mismatch.
Expr Compiler::value(Expr e) {
  const Code kind = K(e.node);
  if (kind != kNGlobal && kind != kNLocal && kind != kNDeref) return e;
  const std::int32_t t = e.type;
  Access access;
  switch (t) {
    case kChar: access = kAccessS8; break;
    case kUChar: access = kAccessU8; break;
    case kShort: access = kAccessS16; break;
    case kUShort: access = kAccessU16; break;
    case kLong: case kULong: case kFloat: access = kAccess32; break;
    default:
      if (is_pointer(t)) {
        access = kAccess32;
        break;
      }
      if (is_array(t)) return Expr{kind == kNDeref ? op(e.node, 1) : node(kNAddr, e.node, 0, 0, 1), pointer_to(target(t))};
      if (is_function(t)) return e;
      fail(Error::type_mismatch);
  }
  const Code load = load_kind(kind, access);
  const std::int32_t n = kind == kNDeref ? node(load, op(e.node, 1), 0, 0, 1) : node(load, op(e.node, 1), op(e.node, 2), 0, 2);
  return Expr{n, widen(t)};
}

Expr Compiler::to_float(Expr e) {
  if (e.type == kFloat) return e;
  // A constant converts at compile time as a signed integer. For example, 3 becomes the bits of
  // 3.0f.
  if (is_const(e.node)) return Expr{constant(float_bits(static_cast<float>(op(e.node, 1))), true), kFloat};
  return Expr{node(kNItoF, e.node, 0, 0, 1), kFloat};
}

Expr Compiler::to_int(Expr e) {
  if (e.type != kFloat) return e;
  // A float constant truncates at compile time. For example, -2.7f gives -2.
  if (is_const(e.node)) return Expr{constant(truncate(as_float(static_cast<std::uint32_t>(op(e.node, 1)))), false), kLong};
  return Expr{node(kNFtoI, e.node, 0, 0, 1), kLong};
}

// The index must be an integer type. Element size 1 leaves it unchanged. A constant index is
// multiplied now, with 32-bit wrap: for 4-byte elements, 3 becomes 12. Any other index gets a
// multiply node.
Expr Compiler::scale(Expr index, std::int32_t pointer_type) {
  if (!is_basic(index.type) || index.type == kFloat) fail(Error::type_mismatch);
  const std::int32_t size = type_size(target(pointer_type));
  if (size == 1) return index;
  if (is_const(index.node))
    return Expr{constant(static_cast<std::uint32_t>(op(index.node, 1)) * static_cast<std::uint32_t>(size), false), kLong};
  return Expr{node(kTokStar, index.node, constant(static_cast<std::uint32_t>(size), false)), index.type};
}

Expr Compiler::arithmetic(Code o, Expr l, Expr r) {
  if (is_const(l.node) && is_const(r.node)) {
    std::uint32_t a = static_cast<std::uint32_t>(op(l.node, 1)), b = static_cast<std::uint32_t>(op(r.node, 1));
    const bool fa = op(l.node, 2) != 0, fb = op(r.node, 2) != 0;
    // If either constant is a float, the folding is done in single precision, with integers
    // converted as signed. Only *, /, %, + and - fold this way; any other operator is a
    // type_mismatch.
    if (fa || fb) {
      const float x = fa ? as_float(a) : static_cast<float>(static_cast<std::int32_t>(a));
      const float y = fb ? as_float(b) : static_cast<float>(static_cast<std::int32_t>(b));
      float z;
      switch (o) {
        case kTokStar: z = x * y; break;
        case kTokSlash: z = x / y; break;
        case kTokPercent: z = std::fmod(x, y); break;
        case kTokPlus: z = x + y; break;
        case kTokMinus: z = x - y; break;
        default: fail(Error::type_mismatch);
      }
      return Expr{constant(float_bits(z), true), kFloat};
    }
    std::int32_t type = kLong;
    // A constant pointer plus or minus a constant is scaled first. For example, 100 plus 2 with
    // 4-byte elements folds to 108 and keeps the pointer type.
    if (o == kTokPlus || o == kTokMinus) {
      if (is_pointer(l.type)) {
        b *= static_cast<std::uint32_t>(type_size(target(l.type)));
        type = l.type;
      } else if (o == kTokPlus && is_pointer(r.type)) {
        a *= static_cast<std::uint32_t>(type_size(target(r.type)));
        type = r.type;
      }
    }
    const std::int32_t sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
    std::uint32_t v;
    switch (o) {
      case kTokStar: v = a * b; break;
      case kTokSlash:
        if (b == 0) fail(Error::division_by_zero);
        // Dividing by -1 folds as a negation, so 0x80000000 / -1 gives 0x80000000 with no signed
        // overflow. The remainder by -1 is 0.
        v = sb == -1 ? 0u - a : static_cast<std::uint32_t>(sa / sb);
        break;
      case kTokPercent:
        if (b == 0) fail(Error::division_by_zero);
        v = sb == -1 ? 0u : static_cast<std::uint32_t>(sa % sb);
        break;
      case kTokPlus: v = a + b; break;
      case kTokMinus: v = a - b; break;
      // The shift count is masked to 0..31, so 1 << 33 folds to 2. The >> operator shifts the
      // signed value, keeping its sign.
      case kTokShr: v = static_cast<std::uint32_t>(sa >> (b & 31)); break;
      case kTokShl: v = a << (b & 31); break;
      case kTokAmp: v = a & b; break;
      case kTokPipe: v = a | b; break;
      // ^ is the only operator left by this point. A folded integer result is kLong unless a
      // pointer was involved.
      default: v = a ^ b; break;
    }
    return Expr{constant(v, false), type};
  }
  if (l.type == kFloat || r.type == kFloat) {
    if (!is_basic(l.type) || !is_basic(r.type)) fail(Error::type_mismatch);
    const Code kind = float_variant(o);
    if (kind == kNone) fail(Error::type_mismatch);
    l = to_float(l);
    r = to_float(r);
    return Expr{node(kind, l.node, r.node), kFloat};
  }
  // For commutative operators, a constant is moved to the right. So is a plain variable load when
  // the right side is not a constant. This lets the check for a multiply by 1 further down, which
  // looks only at r, find the constant.
  if (o == kTokPlus || o == kTokStar || o == kTokPipe || o == kTokCaret || o == kTokAmp) {
    if (is_const(l.node) || (!is_const(r.node) && (K(l.node) == kNGlobalLoad || K(l.node) == kNLocalLoad))) std::swap(l, r);
  }
  if (o == kTokPlus) {
    // Two pointers cannot be added. The integer side is scaled by the pointer's element size. The
    // address of a local plus a constant folds into the address of a shifted local; for example, a
    // local array at -16 plus 2 four-byte elements gives the address of the local at -8.
    if (is_pointer(l.type) || is_pointer(r.type)) {
      if (is_pointer(l.type) && is_pointer(r.type)) fail(Error::type_mismatch);
      Expr p = is_pointer(l.type) ? l : r;
      Expr i = is_pointer(l.type) ? r : l;
      const Expr scaled = scale(i, p.type);
      if (K(p.node) == kNAddr && K(op(p.node, 1)) == kNLocal && is_const(scaled.node)) {
        const std::int32_t local = node(kNLocal, op(op(p.node, 1), 1) + op(scaled.node, 1), 0, 0, 1);
        return Expr{node(kNAddr, local, 0, 0, 1), p.type};
      }
      return Expr{node(kTokPlus, p.node, scaled.node), p.type};
    }
    if (!is_basic(l.type) || !is_basic(r.type)) fail(Error::type_mismatch);
    return Expr{node(kTokPlus, l.node, r.node), result_type(l.type, r.type)};
  }
  if (o == kTokMinus) {
    // The difference of two pointers is divided by the element size as an unsigned division. For
    // example, 4-byte elements 12 bytes apart give 3. A pointer minus an integer scales the
    // integer, and a constant folds into the local offset as it does for +.
    if (is_pointer(l.type)) {
      if (is_pointer(r.type)) {
        compatible(target(l.type), target(r.type));
        const std::int32_t size = type_size(target(l.type));
        const std::int32_t diff = node(kTokMinus, l.node, r.node);
        if (size == 1) return Expr{diff, kLong};
        return Expr{node(kNUDiv, diff, constant(static_cast<std::uint32_t>(size), false)), kLong};
      }
      const Expr scaled = scale(r, l.type);
      if (K(l.node) == kNAddr && K(op(l.node, 1)) == kNLocal && is_const(scaled.node)) {
        const std::int32_t local = node(kNLocal, op(op(l.node, 1), 1) - op(scaled.node, 1), 0, 0, 1);
        return Expr{node(kNAddr, local, 0, 0, 1), l.type};
      }
      return Expr{node(kTokMinus, l.node, scaled.node), l.type};
    }
    if (is_pointer(r.type) || !is_basic(l.type) || !is_basic(r.type)) fail(Error::type_mismatch);
    return Expr{node(kTokMinus, l.node, r.node), result_type(l.type, r.type)};
  }
  if (!is_basic(l.type) || !is_basic(r.type)) fail(Error::type_mismatch);
  const std::int32_t type = result_type(l.type, r.type);
  // Multiplying or dividing by the constant 1 returns the left tree as it is, with the result
  // type.
  if ((o == kTokStar || o == kTokSlash) && is_const(r.node) && op(r.node, 1) == 1) return Expr{l.node, type};
  Code kind = o;
  // An unsigned result type takes the unsigned variant of the operator when one exists.
  if (is_unsigned(type) && unsigned_variant(o) != kNone) kind = unsigned_variant(o);
  return Expr{node(kind, l.node, r.node), type};
}

Expr Compiler::comparison(Code o, Expr l, Expr r) {
  // == and != keep both operands as they are, without converting to float, and always give kLong.
  if (o == kTokEq || o == kTokNe) return Expr{node(o, l.node, r.node), kLong};
  Code kind = o;
  // If either side is a float, both are converted and compared as floats. Two kLong sides compare
  // as signed. Every other pairing compares as unsigned; for example, long < unsigned long is
  // unsigned.
  if (l.type == kFloat || r.type == kFloat) {
    l = to_float(l);
    r = to_float(r);
    kind = float_variant(o);
  } else if (!(l.type == kLong && r.type == kLong)) {
    kind = unsigned_variant(o);
  }
  return Expr{node(kind, l.node, r.node), kLong};
}

// Each side of a comma becomes a value. The result has the type of the right side.
Expr Compiler::expression() {
  const NestingGuard nesting(*this);
  Expr e = assignment();
  while (lex_.token == kTokComma) {
    next_token();
    const Expr left = value(e), right = value(assignment());
    e = Expr{node(kNComma, left.node, right.node, 0, 2), right.type};
  }
  return e;
}

// Assignment is right-associative because the right side is parsed by a recursive call. The target
// must be storage of a basic or pointer type. Size 1 or 2 selects a signed access only for char or
// short; every other type of that size is stored unsigned.
Expr Compiler::assignment() {
  const NestingGuard nesting(*this);
  const Expr left = conditional();
  const Code o = compound_operator(lex_.token);
  const bool compound = o != kNone;
  if (lex_.token != kTokAssign && !compound) return left;
  if (!designates_storage(left.node) || !(is_basic(left.type) || is_pointer(left.type))) fail(Error::not_a_variable);
  next_token();
  Expr right = value(assignment());
  const std::int32_t size = type_size(left.type);
  Access access = kAccess32;
  if (size == 1) access = left.type == kChar ? kAccessS8 : kAccessU8;
  else if (size == 2) access = left.type == kShort ? kAccessS16 : kAccessU16;
  if (!compound) {
    // For a plain assignment, an integer assigned to a float target is converted, and a float
    // assigned to an integer target is truncated.
    if (left.type == kFloat && right.type != kFloat) right = to_float(right);
    else if (left.type != kFloat && right.type == kFloat) right = to_int(right);
    return Expr{node(assign_kind(access), left.node, right.node, 0, 2), access != kAccess32 ? widen(left.type) : left.type};
  }
  // A float target uses the operator's float variant with a converted right side. A pointer target
  // allows only += and -=, with the right side scaled. An integer target truncates a float right
  // side and takes the unsigned variant for unsigned targets. Operand 3 of the compound node is
  // the operation kind that gen_value applies.
  if (!is_basic(right.type)) fail(Error::type_mismatch);
  if (left.type == kFloat) {
    const Code kind = float_variant(o);
    if (kind == kNone) fail(Error::type_mismatch);
    return Expr{node(kNCompound, left.node, to_float(right).node, kind), kFloat};
  }
  if (is_pointer(left.type)) {
    if (o != kTokPlus && o != kTokMinus) fail(Error::type_mismatch);
    return Expr{node(kNCompound, left.node, scale(right, left.type).node, o), left.type};
  }
  right = to_int(right);
  Code kind = o;
  if (is_unsigned(left.type) && unsigned_variant(o) != kNone) kind = unsigned_variant(o);
  return Expr{node(compound_kind(access), left.node, right.node, kind), widen(left.type)};
}

// The arms are parsed by recursion, so ?: groups to the right. A constant condition picks its arm
// now.
Expr Compiler::conditional() {
  const NestingGuard nesting(*this);
  const Expr c = binary_level(0);
  if (lex_.token != kTokQuestion) return c;
  next_token();
  const Expr a = value(conditional());
  expect(kTokColon);
  const Expr b = value(conditional());
  const Expr cv = value(c);
  if (is_const(cv.node)) return op(cv.node, 1) != 0 ? a : b;
  // Taking the types in order (a, b): if b is kLong, or a is not kLong and b is kULong, the result
  // has a's type; otherwise it has b's type. So (long, unsigned long) gives unsigned long, and
  // (float, long) gives float.
  const std::int32_t type = (b.type == kLong || (a.type != kLong && b.type == kULong)) ? a.type : b.type;
  return Expr{node(kNCond, cv.node, a.node, b.node), type};
}

// The binary operators by precedence, loosest first; each level's operands are the next one's.
namespace {
enum class Form { logical, comparison, arithmetic };
struct Level {
  Code operators[4];
  Form form;
};
// Unused operator entries are left zero-filled; at_level skips entries equal to kNone.
constexpr Level kLevels[] = {
    {{kTokOrOr}, Form::logical},
    {{kTokAndAnd}, Form::logical},
    {{kTokPipe}, Form::arithmetic},
    {{kTokCaret}, Form::arithmetic},
    {{kTokAmp}, Form::arithmetic},
    {{kTokEq, kTokNe}, Form::comparison},
    {{kTokGt, kTokGe, kTokLt, kTokLe}, Form::comparison},
    {{kTokShr, kTokShl}, Form::arithmetic},
    {{kTokPlus, kTokMinus}, Form::arithmetic},
    {{kTokStar, kTokSlash, kTokPercent}, Form::arithmetic},
};
constexpr int kLevelCount = static_cast<int>(std::size(kLevels));

bool at_level(const Level& level, Code token) {
  for (Code o : level.operators)
    if (o != kNone && o == token) return true;
  return false;
}
}  // namespace

// Each level parses its operands at the next tighter level, and the loop groups to the left: a - b
// - c becomes (a - b) - c. Past the last level, operands are unary expressions.
Expr Compiler::binary_level(int level) {
  if (level == kLevelCount) return unary();
  Expr left = binary_level(level + 1);
  for (;;) {
    const Code t = lex_.token;
    if (!at_level(kLevels[level], t)) return left;
    next_token();
    const Expr right = binary_level(level + 1);
    const Expr l = value(left), r = value(right);
    switch (kLevels[level].form) {
      // A logical node keeps the token as its kind, and gen_branch handles && and || by that kind.
      case Form::logical: left = Expr{node(t, l.node, r.node), kLong}; break;
      case Form::comparison: left = comparison(t, l, r); break;
      case Form::arithmetic: left = arithmetic(t, l, r); break;
    }
  }
}

// The operand must name storage. char and short use the byte and halfword step kinds. long,
// unsigned long and pointers step by a signed delta: the element size for a pointer, 1 otherwise.
// Any other type is refused.
Expr Compiler::increment(Expr e, bool pre, bool up) {
  if (!designates_storage(e.node)) fail(Error::not_a_variable);
  const std::int32_t t = e.type;
  if (t == kChar || t == kUChar)
    return Expr{node(step_kind(false, pre, up), e.node, 0, 0, 1), widen(t)};
  if (t == kShort || t == kUShort)
    return Expr{node(step_kind(true, pre, up), e.node, 0, 0, 1), widen(t)};
  if (t == kLong || t == kULong || is_pointer(t)) {
    const std::int32_t delta = is_pointer(t) ? type_size(target(t)) : 1;
    return Expr{node(pre ? kNPreOp : kNPostOp, e.node, up ? delta : -delta, 0, 2), t};
  }
  if (t == kFloat) {
    // A float steps by 1.0; the post forms give the stepped value minus the step.
    const std::int32_t one = constant(float_bits(1.0f), true);
    const std::int32_t stepped = node(kNCompound, e.node, one, up ? kNFAdd : kNFSub);
    if (pre) return Expr{stepped, kFloat};
    // x++ on a float is (x += 1.0) - 1.0. For example, x = 2.5 stores 3.5 and yields 2.5.
    return Expr{node(up ? kNFSub : kNFAdd, stepped, constant(float_bits(1.0f), true)), kFloat};
  }
  fail(Error::type_mismatch);
}

Expr Compiler::unary() {
  const NestingGuard nesting(*this);
  switch (lex_.token) {
    case kTokNot: {
      next_token();
      const Expr e = value(unary());
      return Expr{node(kNLogNot, e.node, 0, 0, 1), kLong};
    }
    case kTokTilde: {
      next_token();
      const Expr e = value(unary());
      if (!is_basic(e.type)) fail(Error::type_mismatch);
      // A constant is folded, and the result is typed kLong whatever the operand's type was.
      if (is_const(e.node)) return Expr{constant(~static_cast<std::uint32_t>(op(e.node, 1)), false), kLong};
      return Expr{node(kNBitNot, e.node, 0, 0, 1), e.type};
    }
    case kTokMinus: {
      next_token();
      const Expr e = value(unary());
      if (!is_basic(e.type)) fail(Error::type_mismatch);
      if (is_const(e.node)) {
        const std::uint32_t v = static_cast<std::uint32_t>(op(e.node, 1));
        // Negating a float constant flips its sign bit, so 1.5 becomes -1.5. An integer constant
        // is negated with 32-bit wrap and keeps its type.
        if (op(e.node, 2)) return Expr{constant(v ^ 0x80000000u, true), kFloat};
        return Expr{constant(0u - v, false), e.type};
      }
      return Expr{node(e.type == kFloat ? kNFNeg : kNNeg, e.node, 0, 0, 1), e.type};
    }
    case kTokStar: {
      next_token();
      const Expr e = value(unary());
      std::int32_t t;
      // A pointer dereferences to its target. long, unsigned long, short and unsigned short are
      // dereferenced as char. *&x collapses back to x.
      if (is_pointer(e.type)) t = target(e.type);
      else if (e.type == kLong || e.type == kULong || e.type == kShort || e.type == kUShort) t = kChar;
      else fail(Error::type_mismatch);
      if (K(e.node) == kNAddr) return Expr{op(e.node, 1), t};
      return Expr{node(kNDeref, e.node, 0, 0, 1), t};
    }
    case kTokAmp: {
      next_token();
      const Expr e = unary();
      switch (K(e.node)) {
        // &*p gives p itself. &f leaves the function node unchanged, and postfix later gives it a
        // pointer type.
        case kNGlobal: case kNLocal: return Expr{node(kNAddr, e.node, 0, 0, 1), pointer_to(e.type)};
        case kNDeref: return Expr{op(e.node, 1), pointer_to(e.type)};
        case kNFunc: return e;
        default: fail(Error::not_a_variable);
      }
    }
    case kTokInc: case kTokDec: {
      const bool up = lex_.token == kTokInc;
      next_token();
      return increment(unary(), true, up);
    }
    case kKwSizeof: {
      next_token();
      std::int32_t type;
      // A parenthesized type is taken when starts_type accepts it; otherwise the expression is
      // parsed only for its type. Either way, the size folds into a kLong constant.
      if (lex_.token == kTokLParen) {
        next_token();
        if (starts_type()) {
          type = type_name();
        } else {
          type = expression().type;
        }
        expect(kTokRParen);
      } else {
        type = unary().type;
      }
      return Expr{constant(static_cast<std::uint32_t>(type_size(type)), false), kLong};
    }
    case kTokLParen: {
      next_token();
      if (!starts_type()) {
        const Expr e = expression();
        expect(kTokRParen);
        return postfix(e);
      }
      const std::int32_t t = type_name();
      expect(kTokRParen);
      Expr e = unary();
      // A cast to float converts the value, and a cast from float to an integer type truncates it
      // and then retypes it. Arrays and functions decay first. Any other cast keeps the node and
      // only changes the type.
      if (t == kFloat && e.type != kFloat && is_basic(e.type)) return to_float(value(e));
      if (is_basic(t) && t != kFloat && e.type == kFloat) return Expr{to_int(value(e)).node, t};
      if (is_array(e.type) || is_function(e.type)) {
        e = value(e);
      } else if (designates_storage(e.node) && (is_basic(t) || is_pointer(t)) &&
                 (is_basic(e.type) || is_pointer(e.type)) && type_size(t) > type_size(e.type)) {
        // A cast that widens a variable converts its value instead of reading past it.
        e = value(e);
      }
      return Expr{e.node, t};
    }
    default:
      return postfix(primary());
  }
}

// member_qualifier is set only while the member name is read. A global at offset 0 keeps its node
// with the member's type; otherwise the member is a dereference of the address plus the offset. A
// local's offset is added to the member's offset, and a dereference adds the offset to its
// pointer.
Expr Compiler::member(Expr e) {
  lex_.member_qualifier = struct_number(e.type);
  next_token();
  lex_.member_qualifier = 0;
  if (lex_.token != kTokIdent || table_.syms[lex_.cur].kind != kSymMember) fail(Error::type_mismatch);
  const std::int32_t offset = table_.syms[lex_.cur].value;
  const std::int32_t type = table_.syms[lex_.cur].type;
  next_token();
  switch (K(e.node)) {
    case kNGlobal:
      if (offset == 0) return Expr{e.node, type};
      return Expr{node(kNDeref, node(kTokPlus, e.node, constant(static_cast<std::uint32_t>(offset), false)), 0, 0, 1), type};
    case kNLocal:
      return Expr{node(kNLocal, op(e.node, 1) + offset, 0, 0, 1), type};
    case kNDeref:
      if (offset == 0) return Expr{e.node, type};
      return Expr{node(kNDeref, node(kTokPlus, op(e.node, 1), constant(static_cast<std::uint32_t>(offset), false)), 0, 0, 1), type};
    default:
      fail(Error::type_mismatch);
  }
}

Expr Compiler::postfix(Expr e) {
  for (;;) {
    // a[i] is built as *(a + i). When the sum folds into the address of a local, the address is
    // dropped and the local itself remains.
    if (lex_.token == kTokLBracket) {
      next_token();
      const Expr index = value(expression());
      expect(kTokRBracket);
      const Expr sum = arithmetic(kTokPlus, value(e), index);
      if (!is_pointer(sum.type)) fail(Error::type_mismatch);
      const std::int32_t t = target(sum.type);
      e = K(sum.node) == kNAddr ? Expr{op(sum.node, 1), t} : Expr{node(kNDeref, sum.node, 0, 0, 1), t};
      continue;
    }
    // Each argument becomes a two-word cell (node, next) prepended to the list, so the list runs
    // from the last argument to the first. The call is typed with the widened return type.
    if (lex_.token == kTokLParen) {
      if (!is_function(e.type)) fail(Error::type_mismatch);
      next_token();
      std::int32_t list = 0;
      int words = 0;
      while (lex_.token != kTokRParen) {
        const Expr a = value(assignment());
        const std::int32_t cell = alloc_words(2);
        pool_[cell] = a.node;
        pool_[cell + 1] = list;
        list = cell;
        ++words;
        if (lex_.token != kTokComma) break;
        next_token();
      }
      expect(kTokRParen);
      if (options_.warn_arguments && K(e.node) == kNFunc) check_argument_count(op(e.node, 1), words);
      e = Expr{node(kNCall, e.node, list, 0, 2), widen(target(e.type))};
      continue;
    }
    if (lex_.token == kTokDot) {
      if (!is_structure(e.type)) fail(Error::type_mismatch);
      e = member(e);
      continue;
    }
    // The left side must be a pointer to a structure. A folded local address is unwrapped instead
    // of being dereferenced.
    if (lex_.token == kTokArrow) {
      const Expr p = value(e);
      if (!is_pointer(p.type) || !is_structure(target(p.type))) fail(Error::type_mismatch);
      const Expr target_storage = K(p.node) == kNAddr ? Expr{op(p.node, 1), target(p.type)}
                                                      : Expr{node(kNDeref, p.node, 0, 0, 1), target(p.type)};
      e = member(target_storage);
      continue;
    }
    if (lex_.token == kTokInc || lex_.token == kTokDec) {
      const bool up = lex_.token == kTokInc;
      next_token();
      e = increment(e, false, up);
      continue;
    }
    break;
  }
  // A named function that is not called is typed as a pointer to the function.
  if (K(e.node) == kNFunc) e.type = pointer_to(e.type);
  return e;
}

Expr Compiler::primary() {
  switch (lex_.token) {
    case kTokNumber: {
      const Expr e{constant(lex_.value, lex_.is_float), lex_.is_float ? kFloat : kLong};
      next_token();
      return e;
    }
    case kTokString: {
      const std::uint32_t start = lex_.str_start;
      // The length counts the terminating NUL: "ab" "cd" gives 3 + 3 - 1 = 5 bytes, "abcd" plus
      // NUL. The arena end is moved just past the joined text.
      std::uint32_t length = lex_.str_length;
      next_token();
      while (lex_.token == kTokString) {
        // Adjacent literals join: the next text starts on the previous one's NUL.
        std::memmove(table_.arena.data() + start + length - 1, table_.arena.data() + lex_.str_start, lex_.str_length);
        length += lex_.str_length - 1;
        table_.name_position = start + length;
        next_token();
      }
      return Expr{node(kNString, static_cast<std::int32_t>(start), static_cast<std::int32_t>(length), 0, 2),
                  make_record(kRecArray, kChar, static_cast<std::int32_t>(length))};
    }
    case kTokIdent: {
      const int s = visible(lex_.cur, lex_.glob);
      const Symbol sym = table_.syms[s];
      switch (sym.kind) {
        case kSymGlobal: next_token(); return Expr{node(kNGlobal, sym.value, sym.name, 0, 2), sym.type};
        case kSymLocal: next_token(); return Expr{node(kNLocal, sym.value, 0, 0, 1), sym.type};
        case kSymFunction: next_token(); return Expr{node(kNFunc, s, 0, 0, 1), make_record(kRecFunction, sym.type)};
        // An undeclared name is accepted only when a ( follows it or it is an exported function.
        // It becomes a function with a new label, returning the export's type or long.
        case kSymNew: {
          const int g = lex_.glob;
          next_token();
          const ExportedFunction* exported = find_exported_function(symbol_name(g));
          if ((lex_.token != kTokLParen && !exported) || table_.syms[g].kind != kSymNew) fail(Error::undefined_name);
          table_.syms[g].kind = kSymFunction;
          table_.syms[g].type = exported ? exported->return_type : kLong;
          table_.syms[g].value = new_label();
          return Expr{node(kNFunc, g, 0, 0, 1), make_record(kRecFunction, table_.syms[g].type)};
        }
        default: fail(Error::undefined_name);
      }
    }
    default:
      fail(Error::bad_expression);
  }
}

// A float constant is truncated, so 2.9 gives 2. A non-constant expression is refused with
// not_constant.
std::int32_t Compiler::constant_expression() {
  const Expr e = value(expression());
  if (!is_const(e.node)) fail(Error::not_constant);
  const std::uint32_t v = static_cast<std::uint32_t>(op(e.node, 1));
  return static_cast<std::int32_t>(op(e.node, 2) ? truncate(as_float(v)) : v);
}

}  // namespace vorane::compiler::detail
