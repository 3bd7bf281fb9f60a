// Initialisers: static objects get their bytes (and the listing its .byte/.short/.long
// lines) at compile time; locals get code that stores each element into the frame.
#include <cmath>
#include <cstring>
#include <functional>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

// Element lists of arrays: "{" optional; an empty element skips one; the list ends at "}"
// or ";", or after the last element.
namespace {
// Parses one element list and reports each element through `element` with its byte offset, and
// each skipped run through `gap` with its byte count. For `int a[4] = {1,,3}`, 1 goes at offset 0
// and the empty element gives gap(4). Then 3 goes at offset 8, and the missing last element gives
// gap(4).
template <class Element>
void element_list(Compiler& c, std::int32_t type, Element&& element, std::function<void(std::uint32_t)> gap) {
  const std::int32_t elem = c.target(type);
  const std::int32_t count = c.array_count(type);
  const std::int32_t size = c.type_size(elem);
  const bool brace = c.lex_.token == kTokLBrace;
  if (brace) c.next_token();
  std::int32_t i = 0;
  for (;;) {
    if (c.lex_.token == kTokRBrace || c.lex_.token == kTokSemicolon) break;
    // There are more elements than the array holds.
    if (i >= count) c.fail(Error::type_mismatch);
    if (c.lex_.token == kTokComma) {
      gap(static_cast<std::uint32_t>(size));
      ++i;
      c.next_token();
      continue;
    }
    element(elem, i * size);
    ++i;
    // Once the array is full the list stops, even without "}". A braced list must then be at "}"
    // (checked below).
    if (c.lex_.token == kTokRBrace || c.lex_.token == kTokSemicolon || i == count) break;
    if (c.lex_.token != kTokComma) c.fail(Error::type_mismatch);
    c.next_token();
  }
  // Elements never written count as one trailing gap, so the offsets that were passed plus all
  // gaps cover count * size bytes.
  if (i < count) gap(static_cast<std::uint32_t>((count - i) * size));
  if (brace) {
    if (c.lex_.token != kTokRBrace) c.fail(Error::type_mismatch);
    c.next_token();
  }
}
}  // namespace

// Writes one value into static memory at address + offset, recursing per element for arrays.
// Skipped elements write no bytes and only show up in the listing as "? dup(n)".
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
  // For a constant, op 1 holds the raw 32-bit word and op 2 is nonzero when that word is a float's
  // bits.
  if (is_const(n)) {
    std::uint32_t v = static_cast<std::uint32_t>(op(n, 1));
    const bool f = op(n, 2) != 0;
    float fv;
    std::memcpy(&fv, &v, 4);
    if (type == kFloat) {
      // An integer constant going into a float is converted by value, so 3 is stored as 3.0f.
      if (!f) {
        fv = static_cast<float>(static_cast<std::int32_t>(v));
        std::memcpy(&v, &fv, 4);
      }
      write_bytes(at, &v, 4);
      listing("\t.float %f\n", static_cast<double>(fv));
    } else {
      // A float going into an integer truncates toward zero, so 2.7 gives 2 and -2.7 gives -2.
      // NaN, infinities and values of magnitude 2^31 or more become 0.
      if (f) v = static_cast<std::uint32_t>(std::isfinite(fv) && std::fabs(fv) < 2147483648.0f ? static_cast<std::int32_t>(fv) : 0);
      const std::int32_t size = type_size(type);
      // Only the first `size` bytes of the word are written. The listing shows them sign-extended,
      // so 200 in a one-byte field is listed as -56.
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
    // The word's position is passed relative to the image so that the label can resolve it.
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

// Emits code that evaluates the element and stores it into the frame at `offset`. An
// `element_offset` below zero marks a scalar. Inside an array it is the element's byte offset from
// the array start.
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
  // Converts the value to the declared type before the store, just as the static path does for
  // constants.
  if (type == kFloat && e.type != kFloat) e = to_float(e);
  else if (type != kFloat && e.type == kFloat) e = to_int(e);
  compile_expression(e.node);
  const std::int32_t size = type_size(type);
  // The listing names elements by byte offset, so the third element of an int array shows as
  // `a[8]`.
  const std::string shown = element_offset < 0 ? name : name + "[" + std::to_string(element_offset) + "]";
  const char* mnemonic = size == 1 ? "movb" : size == 2 ? "movw" : "movl";
  const vm::Op store = size == 1 ? vm::Op::movb_dr : size == 2 ? vm::Op::movw_dr : vm::Op::movl_dr;
  emit_listed(store, rA(), rA(), static_cast<std::uint32_t>(offset),
              "\t" + std::string(mnemonic) + "\t" + shown + ", r" + std::to_string(rA()) + "\n");
  reset_top();
}

}  // namespace vorane::compiler::detail
