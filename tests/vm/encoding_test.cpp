// Instruction encoding, decoding and listing lines.
#include <gtest/gtest.h>

#include "vm/vm.h"

namespace vorane::vm {
namespace {

// Each case is checked three ways: encoding, a decode round trip and the listing line. The bytes
// show the layout: an opcode byte, then a register byte with the high field in the upper nibble
// (movl r1, r2 → 0x21), then any operand in little-endian order. So $100 becomes 64 00 00 00,
// trap's 236 takes two bytes (EC 00), and jne, zerob and enter carry no register byte.
TEST(Encoding, ExamplesEncodeDecodeAndList) {
  struct Case {
    Instruction instruction;
    std::vector<std::uint8_t> bytes;
    const char* listing;
  } cases[] = {
      {{Op::movl_rr, 1, 2}, {0x03, 0x21}, "\tmovl\tr1, r2\n"},
      {{Op::movl_ri, 2, 2, 100}, {0x04, 0x22, 0x64, 0, 0, 0}, "\tmovl\tr2, $100\n"},
      {{Op::movl_rd, 0, 6, 16}, {0x10, 0x60, 0x10, 0, 0, 0}, "\tmovl\tr0, 16(r6)\n"},
      {{Op::movl_dr, 6, 1, 0xFFFFFFE8u}, {0x1B, 0x16, 0xE8, 0xFF, 0xFF, 0xFF}, "\tmovl\t-24(r6), r1\n"},
      {{Op::push_r, 3, 3}, {0x1F, 0x33}, "\tpush\tr3\n"},
      {{Op::pop, 3, 7}, {0x21, 0x73}, "\tpop\t\tr3\n"},
      {{Op::add_ri, 7, 7, 8}, {0x3B, 0x77, 8, 0, 0, 0}, "\tadd\t\tr7, $8\n"},
      {{Op::sub_rr, 1, 2}, {0x3C, 0x21}, "\tsub\t\tr1, r2\n"},
      {{Op::trap, 0, 0, 236}, {0x01, 0xEC, 0x00}, "\ttrap\t236\n"},
      {{Op::ret}, {0x26}, "\tret\n"},
      {{Op::cmp_ri, 4, 4, 0}, {0x38, 0x44, 0, 0, 0, 0}, "\tcmpl\tr4, $0\n"},
      {{Op::cmp_ri, 4, 4, 5}, {0x38, 0x44, 5, 0, 0, 0}, "\tcmp\t\tr4, $5\n"},
      {{Op::jne, 0, 0, 0x12345678}, {0x4B, 0x78, 0x56, 0x34, 0x12}, "\tjne\t\t0x12345678\n"},
      {{Op::zerob_d, 0, 0, 0xFFFFFFFCu}, {0x34, 0xFC, 0xFF, 0xFF, 0xFF}, "\tzerob\t-4(r6)\n"},
      {{Op::preinc_w, 2, 2}, {0x2D, 0x22}, "\tpreinc\t(r2)\n"},
      {{Op::fneg, 5, 5}, {0x5B, 0x55}, "\tfneg\t\tr5\n"},
      {{Op::lea, 1, 6, 8}, {0x0B, 0x61, 8, 0, 0, 0}, "\tlea\t\tr1, 8(r6)\n"},
      {{Op::enter, 0, 0, 40}, {0x22, 40, 0, 0, 0}, "\tenter\n"},
  };
  for (const Case& c : cases) {
    std::uint8_t bytes[kMaxInstructionBytes];
    const std::size_t n = encode(c.instruction, bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + n), c.bytes) << c.listing;
    // A decode that is refused gives an empty optional, so the ASSERT stops this case before *back
    // is used.
    const std::optional<Instruction> back = decode(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(back) << c.listing;
    EXPECT_EQ(back->op, c.instruction.op);
    EXPECT_EQ(back->operand, c.instruction.operand) << c.listing;
    EXPECT_EQ(listing_line(*back), c.listing);
  }
  // The compiler names addresses itself.
  EXPECT_EQ(listing_line({Op::call_a, 0, 0, 0x1000}, [](std::uint32_t) { return std::string("main"); }),
            "\tcall\tmain\n");
}

TEST(Encoding, DecodeRefusesWhatTheMachineRefuses) {
  // 92 is refused as an opcode. 0x81 puts r8 in the high nibble. 0x04 needs six bytes but gets
  // three, and a length of 0 has no opcode at all.
  const std::uint8_t invalid_opcode[] = {92, 0};
  const std::uint8_t high_register[] = {0x03, 0x81};
  const std::uint8_t truncated[] = {0x04, 0x11, 0x00};
  EXPECT_FALSE(decode(invalid_opcode, 2));
  EXPECT_FALSE(decode(high_register, 2));
  EXPECT_FALSE(decode(truncated, 3));
  EXPECT_FALSE(decode(truncated, 0));
  // Every valid opcode has a table row whose listing names the row's mnemonic (its name up to
  // the operand suffix), and whose instruction takes exactly the bytes its form promises: all
  // of them decode, one fewer does not.
  for (int op = 0; op < 256; ++op) {
    const OpInfo* info = op_info(static_cast<std::uint8_t>(op));
    EXPECT_EQ(info != nullptr, op < kOpCount) << op;
    if (!info) continue;
    const std::string name = info->name;
    // The mnemonic is the name up to its first underscore, so movl_rr gives movl. The head is the
    // listing from its leading tab to the next tab or newline, so "\tmovl\tr1, r2\n" gives
    // "\tmovl".
    const std::string mnemonic = name.substr(0, name.find('_'));
    const Instruction instruction{static_cast<Op>(op), 1, 2, 0x1234};
    std::uint8_t bytes[kMaxInstructionBytes + 1];
    const std::size_t n = encode(instruction, bytes);
    EXPECT_EQ(n, instruction_length(info->form)) << name;
    EXPECT_TRUE(decode(bytes, n)) << name;
    // Decoding one byte short must fail, which shows each form's length is exact rather than a
    // minimum.
    EXPECT_FALSE(decode(bytes, n - 1)) << name;
    const std::string line = listing_line(instruction);
    const std::string head = line.substr(0, line.find_first_of("\t\n", 1));
    EXPECT_EQ(head, "\t" + mnemonic) << name << " " << line;
  }
}

TEST(Encoding, DisassemblesARun) {
  // 0x5C at offset 2 does not decode, so it is printed as .byte and the walk moves on one byte.
  // The last 0x04 lacks the five bytes its form needs. Addresses count from 0x10000 as eight
  // uppercase hex digits.
  const std::uint8_t bytes[] = {0x03, 0x21, 0x5C, 0x04, 0x22, 0x64, 0, 0, 0, 0x26, 0x04};
  EXPECT_EQ(disassemble(bytes, sizeof bytes, 0x10000),
            "00010000:\tmovl\tr1, r2\n"
            "00010002:\t.byte 0x5C\n"
            "00010003:\tmovl\tr2, $100\n"
            "00010009:\tret\n"
            "0001000A:\t.byte 0x04\n");  // cut short
}

}  // namespace
}  // namespace vorane::vm
