// Token codes and expression-node kinds. They share one numbering: an operator's token is
// also the kind of the node it builds, and each operator's unsigned and float forms sit next
// to it. The numbers live in the tree pool beside type records (whose kinds are negative), so
// they stay as they are; code goes through the names and the helpers below, never through
// the numbers.
#pragma once

#include <cstdint>

namespace vorane::compiler::detail {

enum Code : std::int32_t {
  kNone = 0,  // no token or kind: what the helpers answer for a code without the variant

  // Storage and its loads. A load reads the variable as its Access says; the five loads of a
  // storage kind follow it in Access order.
  kNGlobal = 1,  // operands: address, name offset
  kNGlobalLoad = 2, kNGlobalLoadS8 = 3, kNGlobalLoadU8 = 4, kNGlobalLoadS16 = 5, kNGlobalLoadU16 = 6,
  kNLocal = 7,  // operand: frame offset
  kNLocalLoad = 8, kNLocalLoadS8 = 9, kNLocalLoadU8 = 10, kNLocalLoadS16 = 11, kNLocalLoadU16 = 12,
  kTokNumber = 13, kNConst = 13,  // operands: bits, is float
  kNFunc = 14,    // operand: symbol
  kNDeref = 15,   // operand: address tree
  kNLoad = 16, kNLoadS8 = 17, kNLoadU8 = 18, kNLoadS16 = 19, kNLoadU16 = 20,
  kNAddr = 21, kNNeg = 22,
  kTokNot = 23, kNLogNot = 23,
  kTokTilde = 24, kNBitNot = 24,
  kTokInc = 25, kTokDec = 26,
  kNPostOp = 27, kNPreOp = 28,  // 32-bit steps: operands storage, delta
  kNPostIncB = 29, kNPreIncB = 30, kNPostDecB = 31, kNPreDecB = 32,  // byte steps by one
  kNPostIncW = 33, kNPreIncW = 34, kNPostDecW = 35, kNPreDecW = 36,  // halfword steps by one

  // Binary operators, each followed by its unsigned form where it has one, the relational
  // ones also by their float form.
  kTokStar = 37, kNUMul = 38, kTokSlash = 39, kNUDiv = 40, kTokPercent = 41, kNUMod = 42,
  kTokPlus = 43, kTokMinus = 44, kTokShr = 45, kNUShr = 46, kTokShl = 47, kNUShl = 48,
  kTokGt = 49, kNUGt = 50, kNFGt = 51, kTokGe = 52, kNUGe = 53, kNFGe = 54,
  kTokLt = 55, kNULt = 56, kNFLt = 57, kTokLe = 58, kNULe = 59, kNFLe = 60,
  kTokEq = 61, kTokNe = 62, kTokAmp = 63, kTokPipe = 64, kTokCaret = 65,
  kTokAndAnd = 66, kTokOrOr = 67,
  kTokQuestion = 68, kNCond = 68,
  // Assignments and compound assignments (operands storage, value[, operator kind]), one
  // per Access.
  kTokAssign = 69, kNAssign = 69, kNAssignS8 = 70, kNAssignU8 = 71, kNAssignS16 = 72, kNAssignU16 = 73,
  kNCompound = 74, kNCompoundS8 = 75, kNCompoundU8 = 76, kNCompoundS16 = 77, kNCompoundU16 = 78,
  kTokComma = 79, kNComma = 79,

  kTokLParen = 80, kTokRParen = 81, kTokLBracket = 82, kTokRBracket = 83, kTokLBrace = 84,
  kTokRBrace = 85, kTokColon = 86, kTokSemicolon = 87, kTokDot = 88, kTokArrow = 89,

  // Float conversions and operators.
  kNFtoI = 90, kNItoF = 91, kNFMul = 92, kNFDiv = 93, kNFMod = 94, kNFAdd = 95, kNFSub = 96, kNFNeg = 97,

  // Compound-assignment tokens.
  kTokStarAssign = 137, kTokSlashAssign = 139, kTokPercentAssign = 141, kTokPlusAssign = 143,
  kTokMinusAssign = 144, kTokShrAssign = 145, kTokShlAssign = 147, kTokAmpAssign = 163,
  kTokPipeAssign = 164, kTokCaretAssign = 165,

  kTokIdent = -30,
  kTokString = -31, kNString = -31,  // operands: text offset, length with the NUL
  kNCall = -12,                      // operands: callee, argument list

  // Keywords (the symbol table maps their names to these).
  kKwInt = -37, kKwLong = -1, kKwShort = -2, kKwChar = -3, kKwFloat = -7, kKwSigned = -38,
  kKwUnsigned = -39, kKwStruct = -10, kKwUnion = -11, kKwStatic = -14, kKwExtern = -41,
  kKwTypedef = -35, kKwSizeof = -36, kKwGoto = -15, kKwReturn = -16, kKwBreak = -17,
  kKwContinue = -18, kKwIf = -19, kKwElse = -20, kKwFor = -21, kKwDo = -22, kKwWhile = -23,
  kKwSwitch = -24, kKwCase = -25, kKwDefault = -26,
};

// How a scalar is read or written: the whole 32-bit word, or a byte or halfword extended
// with its sign or with zeros. Loads, assignments and compound assignments come in this order.
enum Access : int { kAccess32, kAccessS8, kAccessU8, kAccessS16, kAccessU16 };

// The unsigned form of *, /, %, >>, << and the relational operators.
constexpr Code unsigned_variant(Code op) {
  switch (op) {
    case kTokStar: return kNUMul;
    case kTokSlash: return kNUDiv;
    case kTokPercent: return kNUMod;
    case kTokShr: return kNUShr;
    case kTokShl: return kNUShl;
    case kTokGt: return kNUGt;
    case kTokGe: return kNUGe;
    case kTokLt: return kNULt;
    case kTokLe: return kNULe;
    default: return kNone;
  }
}

// The float form of an arithmetic or relational operator; kNone for one floats lack.
constexpr Code float_variant(Code op) {
  switch (op) {
    case kTokStar: return kNFMul;
    case kTokSlash: return kNFDiv;
    case kTokPercent: return kNFMod;
    case kTokPlus: return kNFAdd;
    case kTokMinus: return kNFSub;
    case kTokGt: return kNFGt;
    case kTokGe: return kNFGe;
    case kTokLt: return kNFLt;
    case kTokLe: return kNFLe;
    default: return kNone;
  }
}

// The operator of a compound-assignment token ("+=" gives +); kNone for other tokens.
constexpr Code compound_operator(Code token) {
  switch (token) {
    case kTokStarAssign: return kTokStar;
    case kTokSlashAssign: return kTokSlash;
    case kTokPercentAssign: return kTokPercent;
    case kTokPlusAssign: return kTokPlus;
    case kTokMinusAssign: return kTokMinus;
    case kTokShrAssign: return kTokShr;
    case kTokShlAssign: return kTokShl;
    case kTokAmpAssign: return kTokAmp;
    case kTokPipeAssign: return kTokPipe;
    case kTokCaretAssign: return kTokCaret;
    default: return kNone;
  }
}

// The load of storage kind kNGlobal, kNLocal or kNDeref.
constexpr Code load_kind(Code storage, Access access) {
  constexpr Code kGlobal[] = {kNGlobalLoad, kNGlobalLoadS8, kNGlobalLoadU8, kNGlobalLoadS16, kNGlobalLoadU16};
  constexpr Code kLocal[] = {kNLocalLoad, kNLocalLoadS8, kNLocalLoadU8, kNLocalLoadS16, kNLocalLoadU16};
  constexpr Code kIndirect[] = {kNLoad, kNLoadS8, kNLoadU8, kNLoadS16, kNLoadU16};
  return (storage == kNGlobal ? kGlobal : storage == kNLocal ? kLocal : kIndirect)[access];
}

constexpr Code assign_kind(Access access) {
  constexpr Code kKinds[] = {kNAssign, kNAssignS8, kNAssignU8, kNAssignS16, kNAssignU16};
  return kKinds[access];
}

constexpr Code compound_kind(Access access) {
  constexpr Code kKinds[] = {kNCompound, kNCompoundS8, kNCompoundU8, kNCompoundS16, kNCompoundU16};
  return kKinds[access];
}

// The Access of a load, assignment or compound-assignment kind.
constexpr Access access_of(Code kind) {
  switch (kind) {
    case kNGlobalLoadS8: case kNLocalLoadS8: case kNLoadS8: case kNAssignS8: case kNCompoundS8: return kAccessS8;
    case kNGlobalLoadU8: case kNLocalLoadU8: case kNLoadU8: case kNAssignU8: case kNCompoundU8: return kAccessU8;
    case kNGlobalLoadS16: case kNLocalLoadS16: case kNLoadS16: case kNAssignS16: case kNCompoundS16: return kAccessS16;
    case kNGlobalLoadU16: case kNLocalLoadU16: case kNLoadU16: case kNAssignU16: case kNCompoundU16: return kAccessU16;
    default: return kAccess32;
  }
}

// The byte (halfword = false) or halfword step by one of ++ and --.
constexpr Code step_kind(bool halfword, bool pre, bool up) {
  if (halfword) return pre ? (up ? kNPreIncW : kNPreDecW) : (up ? kNPostIncW : kNPostDecW);
  return pre ? (up ? kNPreIncB : kNPreDecB) : (up ? kNPostIncB : kNPostDecB);
}

// The kind tables agree: every load, assignment and compound kind carries its Access back.
constexpr bool access_tables_agree() {
  for (Access a : {kAccess32, kAccessS8, kAccessU8, kAccessS16, kAccessU16}) {
    for (Code storage : {kNGlobal, kNLocal, kNDeref})
      if (access_of(load_kind(storage, a)) != a) return false;
    if (access_of(assign_kind(a)) != a || access_of(compound_kind(a)) != a) return false;
  }
  return true;
}
static_assert(access_tables_agree());

}  // namespace vorane::compiler::detail
