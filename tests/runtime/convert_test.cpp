// strtol, strtoul and strtof: the 32-bit long's overflow results, base prefixes, and the end
// address written back as a script address.
#include "script_fixture.h"

namespace vorane::runtime::testing {
namespace {

using Conversions = ScriptTest;

TEST_F(Conversions, IntegersWithTheirEnds) {
  struct Case {
    const char* text;
    std::int32_t base;
    bool is_unsigned;
    std::uint32_t value;
    std::uint32_t end;  // bytes consumed
  } cases[] = {
      {"  -123xyz", 10, false, static_cast<std::uint32_t>(-123), 6},
      {"+42", 0, false, 42, 3},
      {"0x1Fg", 0, false, 31, 4},
      {"0X1f", 16, false, 31, 4},
      {"0xg", 16, false, 0, 1},  // "0" parsed, the x is not a prefix without a digit after it
      {"077", 0, false, 63, 3},
      {"zz", 36, false, 1295, 2},
      {"2147483647", 10, false, 0x7FFFFFFF, 10},
      {"2147483648", 10, false, 0x7FFFFFFF, 10},   // overflow: LONG_MAX
      {"-2147483648", 10, false, 0x80000000u, 11},
      {"-99999999999", 10, false, 0x80000000u, 12},  // LONG_MIN
      {"abc", 10, false, 0, 0},
      {"12", 1, false, 0, 0},                        // no such base
      {"-1", 10, true, 0xFFFFFFFFu, 2},              // negated as unsigned
      {"4294967295", 10, true, 0xFFFFFFFFu, 10},
      {"4294967296", 10, true, 0xFFFFFFFFu, 10},     // overflow: ULONG_MAX
      {"-4294967296", 10, true, 0xFFFFFFFFu, 11},
      {"ff", 16, true, 255, 2},
  };
  const std::uint32_t end = block(4);
  for (const Case& c : cases) {
    const std::uint32_t s = text(c.text);
    vm::store_word(end, 0xDEADBEEF);
    EXPECT_EQ(call(c.is_unsigned ? bi_strtoul : bi_strtol, {s, end, static_cast<std::uint32_t>(c.base)}), c.value)
        << c.text;
    EXPECT_EQ(vm::load_word(end), s + c.end) << c.text;
  }
  // No end argument, or one that cannot be written: only the value.
  EXPECT_EQ(call(bi_strtol, {text("17"), 0, 10}), 17u);
  EXPECT_EQ(call(bi_strtol, {text("17"), 0xFFFFFFF0u, 10}), 17u);
  EXPECT_EQ(call(bi_strtol, {0, end, 10}), 0u);
  EXPECT_EQ(vm::load_word(end), 0u);
}

TEST_F(Conversions, FloatsRoundToSingle) {
  const std::uint32_t end = block(4);
  struct Case {
    const char* text;
    float value;
    std::uint32_t end;
  } cases[] = {
      {"  1.5e3abc", 1500.0f, 7},
      {"0.1", 0.1f, 3},         // the double 0.1 rounded to the nearest float
      {"-2.5", -2.5f, 4},
      {"nope", 0.0f, 0},
      {"1e300", std::numeric_limits<float>::infinity(), 5},
  };
  for (const Case& c : cases) {
    const std::uint32_t s = text(c.text);
    EXPECT_EQ(call_float(bi_strtof, {s, end}), c.value) << c.text;
    EXPECT_EQ(vm::load_word(end), s + c.end) << c.text;
  }
}

}  // namespace
}  // namespace vorane::runtime::testing
