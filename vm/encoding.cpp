// The instruction table built from opcodes.def, and the one encoder, decoder and listing
// writer that the compiler, the disassembler and the tests share.
#include <cstdio>
#include <cstring>

#include "vm/vm.h"

namespace vorane::vm {
namespace {

// One row per opcode, in opcodes.def order, holding the name, the operand form and the listing
// pattern; encode, decode and listing_line all index this table by opcode value.
constexpr OpInfo kOps[kOpCount] = {
#define OP(code, name, form, listing, meaning) {#name, Form::form, listing},
#include "vm/opcodes.def"
#undef OP
};
static_assert(std::size(kOps) == kOpCount);

// Every row's code equals its position, so the enum and the table cannot drift apart.
constexpr bool codes_in_order() {
  int expected = 0;
#define OP(code, name, form, listing, meaning) \
  if (code != expected++) return false;
#include "vm/opcodes.def"
#undef OP
  return expected == kOpCount;
}
static_assert(codes_in_order());

// These forms put one register byte right after the opcode: the high register in the upper nibble
// and the low register in the lower nibble.
constexpr bool has_register_byte(Form form) {
  return form == Form::R || form == Form::RI || form == Form::RA || form == Form::RD;
}

std::string hex_address(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", address);
  return text;
}

}  // namespace

const OpInfo* op_info(std::uint8_t opcode) { return opcode < kOpCount ? &kOps[opcode] : nullptr; }

// Writes the opcode, then the register byte if the form has one, then the operand. Form U takes a
// 2-byte little-endian operand; any other form takes a 4-byte little-endian operand only when
// exactly 4 bytes of instruction_length remain after what has been written. Returns the byte
// count, so out must hold instruction_length bytes.
std::size_t encode(const Instruction& instruction, std::uint8_t* out) {
  const OpInfo& info = kOps[static_cast<std::uint8_t>(instruction.op)];
  std::size_t n = 0;
  out[n++] = static_cast<std::uint8_t>(instruction.op);
  if (has_register_byte(info.form))
    out[n++] = static_cast<std::uint8_t>(((instruction.high & 15) << 4) | (instruction.low & 15));
  if (info.form == Form::U) {
    out[n++] = static_cast<std::uint8_t>(instruction.operand);
    out[n++] = static_cast<std::uint8_t>(instruction.operand >> 8);
  } else if (instruction_length(info.form) - n == 4) {
    for (int shift = 0; shift < 32; shift += 8) out[n++] = static_cast<std::uint8_t>(instruction.operand >> shift);
  }
  return n;
}

std::optional<Instruction> decode(const std::uint8_t* bytes, std::size_t available) {
  if (available == 0) return std::nullopt;
  const OpInfo* info = op_info(bytes[0]);
  if (!info || available < instruction_length(info->form)) return std::nullopt;
  Instruction instruction;
  instruction.op = static_cast<Op>(bytes[0]);
  std::size_t n = 1;
  if (has_register_byte(info->form)) {
    // A set bit 3 or bit 7 rejects the byte, so only registers r0–r7 decode.
    if (bytes[1] & 0x88) return std::nullopt;
    instruction.low = bytes[1] & 7;
    instruction.high = bytes[1] >> 4;
    ++n;
  }
  if (info->form == Form::U) instruction.operand = bytes[n] | (bytes[n + 1] << 8);
  else if (instruction_length(info->form) - n == 4) std::memcpy(&instruction.operand, bytes + n, 4);
  return instruction;
}

std::string listing_line(const Instruction& instruction, const std::function<std::string(std::uint32_t)>& symbol) {
  const OpInfo& info = kOps[static_cast<std::uint8_t>(instruction.op)];
  const std::int32_t operand = static_cast<std::int32_t>(instruction.operand);
  std::string_view pattern = info.listing;
  // cmp_ri with a zero immediate always lists with this fixed pattern, whatever its table row
  // says.
  if (instruction.op == Op::cmp_ri && operand == 0) pattern = "cmpl\t{L}, $0";
  std::string line = "\t";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '{' starts a three-character placeholder such as {L}. If fewer than two characters follow
    // it, the '{' is copied literally instead.
    if (pattern[i] != '{' || i + 2 >= pattern.size()) {
      line += pattern[i];
      continue;
    }
    // n and d print the operand as signed, u prints its low 16 bits, and a prints the symbol
    // callback's text or else 0x%08X. A letter not handled here prints nothing, and the
    // placeholder is still skipped.
    switch (pattern[i + 1]) {
      case 'L': line += "r" + std::to_string(instruction.low); break;
      case 'H': line += "r" + std::to_string(instruction.high); break;
      case 'n': case 'd': line += std::to_string(operand); break;
      case 'u': line += std::to_string(instruction.operand & 0xFFFF); break;
      case 'a': line += symbol ? symbol(instruction.operand) : hex_address(instruction.operand); break;
    }
    i += 2;  // past the letter and the closing brace
  }
  line += '\n';
  return line;
}

std::string disassemble(const std::uint8_t* bytes, std::size_t size, std::uint32_t address) {
  std::string text;
  char prefix[24];
  // Bytes that do not decode are listed one at a time as .byte. For example, an instruction cut
  // short at the end of the buffer lists each of its remaining bytes this way.
  for (std::size_t at = 0; at < size;) {
    std::snprintf(prefix, sizeof prefix, "%08X:", static_cast<unsigned>(address + at));
    text += prefix;
    if (const std::optional<Instruction> instruction = decode(bytes + at, size - at)) {
      text += listing_line(*instruction);
      at += instruction_length(op_info(bytes[at])->form);
    } else {
      std::snprintf(prefix, sizeof prefix, "\t.byte 0x%02X\n", bytes[at]);
      text += prefix;
      ++at;
    }
  }
  return text;
}

}  // namespace vorane::vm
