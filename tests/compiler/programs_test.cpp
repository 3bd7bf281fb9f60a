// Small programs compiled and run on the VM: main's result checks what each construct does.
#include <gtest/gtest.h>

#include "compiler/harness.h"

namespace vorane {
namespace {

// One program and the value its main must return. Each case is compiled alone in a fresh runner.
struct Case {
  // Suffix of the test's name. gtest accepts only letters, digits and underscores here, and each
  // name must be unique within kBasics.
  const char* name;
  // Whole program text, compiled under ScriptRunner::compile's default name main.c.
  const char* source;
  // Compared with r0 read as a signed 32-bit value, so negative results such as -31 match.
  std::int32_t expected;
};

// Parameterised fixture with no state of its own; all state lives in the runner each test creates.
class ProgramTest : public ::testing::TestWithParam<Case> {};

// Compiles, runs, then checks both main's value and the final status. run returns r0 even when it
// stops at its slice limit, so a match alone does not prove the program finished.
TEST_P(ProgramTest, MainReturnsExpected) {
  // A new runner per case frees its context on exit, so cases cannot see each other's globals.
  testing_support::ScriptRunner runner;
  // On a compile error the test prints the compiler's messages and stops, since run needs the
  // context that compile creates.
  ASSERT_TRUE(runner.compile(GetParam().source)) << runner.result.messages;
  // run uses the default limit of 100000 slices and returns r0 as main's result.
  EXPECT_EQ(runner.run(), GetParam().expected);
  // kFinished shows that main returned, rather than the run stopping on the slice limit or on the
  // global halt flag.
  EXPECT_EQ(runner.context->status, vm::kFinished);
}

// Worked values: -7/2 truncates to -3 and -7%2 is -1, so -30 - 1 = -31. 200 in a char reads as
// -56, and adding 200 unsigned gives 144. 70000 wraps to 4464 in both short types. sizeof(struct
// {char; long}) is 5, so members are not padded. The empty initialiser in {1, 2, , 4} counts as 0.
// (char)i on the left writes only the low byte, making 0x1256. f == 1 is expected false while f ==
// 1.0f is true. A block local stays visible after its block.
const Case kBasics[] = {
    {"return_constant", "int main() { return 42; }", 42},
    {"locals_and_arithmetic", "int main() { int a; int b; a = 6; b = 7; return a * b + 1; }", 43},
    {"globals", "int g; int h = 5; int main() { g = 3; return g + h; }", 8},
    {"folding_precedence", "int main() { return 2 + 3 * 4; }", 14},
    {"division_signed", "int main() { int a; a = -7; return a / 2 * 10 + a % 2; }", -31},
    {"unsigned_shift_is_logical", "int main() { unsigned u; u = 0x80000000; return u >> 31; }", 1},
    {"signed_shift_is_arithmetic", "int main() { int i; i = 0x80000000; return i >> 31; }", -1},
    {"unsigned_compare", "int main() { unsigned u; u = 0xFFFFFFFF; return u > 1; }", 1},
    {"signed_compare", "int main() { int i; i = 0xFFFFFFFF; return i > 1; }", 0},
    {"char_sign_extension", "int main() { char c; unsigned char u; c = 200; u = 200; return c + u; }", 144},
    {"short_widths", "int main() { short s; unsigned short u; s = 70000; u = 70000; return s * 100000 + u; }", 4464 * 100000 + 4464},
    {"recursion", "int fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } int main() { return fib(15); }", 610},
    {"forward_call_fixups", "int twice(); int main() { return twice(4) + twice(5); } int twice(x) int x; { return x * 2; }", 18},
    {"prototype_params", "int add(int a, int b) { return a + b; } int main() { return add(40, 2); }", 42},
    {"while_loop", "int main() { int i; int s; i = 0; s = 0; while (i < 10) { s += i; i++; } return s; }", 45},
    {"do_while", "int main() { int i; i = 0; do i += 3; while (i < 10); return i; }", 12},
    {"for_with_continue_break", "int main() { int i; int s; s = 0; for (i = 0; i < 100; i++) { if (i % 2) continue; if (i > 10) break; s += i; } return s; }", 30},
    {"endless_for", "int main() { int i; i = 0; for (;;) { if (++i == 7) break; } return i; }", 7},
    {"empty_while_body", "int n; int step() { return ++n < 5; } int main() { while (step()); return n; }", 5},
    {"pointer_scaling", "int a[4]; int main() { int *p; int *q; p = a; q = p + 2; *q = 9; return a[2] * 100 + (q - p); }", 902},
    {"local_array", "int main() { int a[5]; int i; for (i = 0; i < 5; i++) a[i] = i * i; return a[4] + a[3]; }", 25},
    {"two_dim_array", "int a[2][3]; int main() { a[1][2] = 5; return sizeof(a) * 100 + a[1][2]; }", 2405},
    {"struct_members_packed", "struct s { char a; long b; }; struct s g; int main() { g.a = 1; g.b = 300; return sizeof(struct s) * 1000 + g.b + g.a; }", 5301},
    {"struct_pointer", "struct p { int x; int y; }; int main() { struct p v; struct p *q; q = &v; q->x = 3; q->y = 4; return v.x * 10 + v.y; }", 34},
    {"union_overlap", "union u { int i; char c; }; int main() { union u v; v.i = 0x1234; return v.c + sizeof(union u); }", 0x34 + 4},
    {"member_name_not_global", "int x; struct s { int x; } v; int main() { x = 1; v.x = 2; return x * 10 + v.x; }", 12},
    {"string_bytes", "int main() { char *s; s = \"abc\"; return s[0] + s[2] + sizeof(\"abc\"); }", 'a' + 'c' + 4},
    {"string_join", "int main() { char *s; s = \"ab\" \"cd\"; return s[3] * 10 + sizeof(\"ab\" \"cd\"); }", 'd' * 10 + 5},
    {"float_arithmetic", "int main() { float f; f = 1.5; f = f * 4.0f + 1; return (int)f; }", 7},
    {"float_cast_truncates", "int main() { float f; f = -2.7; return (int)f; }", -2},
    {"float_compare_converts", "int main() { float f; f = 2.5; return (f > 2) * 10 + (f < 2); }", 10},
    {"float_equality_bit_patterns", "int main() { float f; f = 1.0; return (f == 1) * 10 + (f == 1.0f); }", 1},
    {"float_increment_steps_value", "int main() { float f; f = 1.5; f++; ++f; return (int)(f * 10); }", 35},
    {"widening_cast_reads_value", "int main() { char c[2]; c[0] = 5; c[1] = 7; return (int)c[0]; }", 5},
    {"narrow_cast_writes_low_byte", "int main() { int i; i = 0x1234; (char)i = 0x56; return i; }", 0x1256},
    {"conditional", "int main() { int a; a = 3; return a > 2 ? 10 : 20; }", 10},
    {"logical_ops", "int main() { int a; int b; a = 0; b = 5; return (a && b) * 100 + (a || b) * 10 + !a; }", 11},
    {"short_circuit", "int n; int bump() { n++; return 1; } int main() { int z; z = 0; if (z && bump()) n += 10; if (!z || bump()) n += 100; return n; }", 100},
    {"bit_ops", "int main() { int x; x = 0xF0; return (x & 0x3C) | (x ^ 0xFF) | (~x & 0x100); }", 0x13F},
    {"compound_assign_ops", "int main() { int x; x = 10; x += 5; x -= 3; x *= 4; x /= 6; x %= 5; x <<= 3; x >>= 1; x |= 1; x &= 7; x ^= 2; return x; }", 7},
    {"pre_post_increment", "int main() { int i; int a; int b; i = 5; a = i++; b = ++i; return a * 100 + b * 10 + i; }", 577},
    {"char_increment_wraps", "int main() { unsigned char c; c = 0; c--; return c; }", 255},
    {"pointer_increment_scales", "int a[3]; int main() { int *p; p = a; p++; *p = 4; return a[1]; }", 4},
    {"static_local_initialised_once", "int count() { static int n = 10; return ++n; } int main() { count(); count(); return count(); }", 13},
    {"global_initialisers", "int a[4] = {1, 2, , 4}; char c = 'A'; float f = 2.5; char *s = \"hi\"; int main() { return a[0] + a[1] + a[2] + a[3] + c + (int)(f * 2) + s[1]; }", 7 + 65 + 5 + 'i'},
    {"local_initialisers", "int main() { int a = 3; int b[3] = {4, 5, 6}; float f = 2; return a + b[0] + b[2] + (int)f; }", 15},
    {"local_pointer_array_from_strings", "int main() { char *p[2] = {\"ab\", \"cd\"}; return p[0][1] + p[1][0]; }", 'b' + 'c'},
    {"function_pointer", "int sq(x) { return x * x; } int (*fp)(); int main() { fp = sq; return (*fp)(7); }", 49},
    {"extern_function_pointer", "int sq(x) { return x * x; } extern int (*fp)() = sq; int main() { return (*fp)(5); }", 25},
    {"function_pointer_initialiser", "int sq(); int (*fp)() = sq; int main() { return (*fp)(6); } int sq(x) { return x * x; }", 36},
    {"goto_labels", "int main() { int i; i = 0; again: i++; if (i < 5) goto again; return i; }", 5},
    {"switch_cases", "int f(x) { switch (x) { case 1: return 10; case 2: case 3: return 20; default: return 30; } return 0; } int main() { return f(1) + f(3) * 10 + f(9) * 100; }", 3210},
    {"switch_default_first", "int f(x) { int r; r = 0; switch (x) { default: r = 9; break; case 1: r = 1; break; } return r; } int main() { return f(1) * 10 + f(5); }", 19},
    {"switch_fallthrough", "int main() { int r; r = 0; switch (2) { case 1: r += 1; case 2: r += 2; case 3: r += 3; } return r; }", 5},
    {"switch_no_match", "int main() { int r; r = 5; switch (7) { case 1: r = 1; } return r; }", 5},
    {"nested_switch", "int main() { int r; r = 0; switch (1) { case 1: switch (2) { case 2: r = 22; break; } r++; break; case 2: r = 99; } return r; }", 23},
    {"spilling_beyond_six_values", "int main() { int a; a = 1; return a + (a + 1) * ((a + 2) * ((a + 3) * ((a + 4) * ((a + 5) * ((a + 6) * (a + 7)))))); }", 1 + 2 * 3 * 4 * 5 * 6 * 7 * 8},
    {"call_keeps_other_operand", "int f(x) { return x + 1; } int main() { int a; a = 10; return a + f(a) * 2 + f(f(1)); }", 10 + 22 + 3},
    {"call_in_conditional_arm", "int f(x) { return x; } int main() { int a; int c; a = 5; c = 0; return a * 100 + (c ? f(1) : 2) + (c || f(0) ? 7 : 3); }", 505},
    {"call_with_waiting_r0", "int f(x) { return x; } int main() { int a; a = 4; return (a + 1) * (f(3) + f(2)) + (a ? f(9) : 0); }", 34},
    {"sizeof_values", "int main() { int a[10]; char c; return sizeof(a) + sizeof c + sizeof(int *) + sizeof(short); }", 47},
    {"typedefs", "typedef struct { int x; int y; } Pt; typedef int *IntPtr; int main() { Pt p; IntPtr q; q = &p.y; *q = 5; p.x = 1; return p.x + p.y; }", 6},
    {"local_hides_global", "int v = 3; int main() { int v; v = 8; return v; }", 8},
    {"block_local_visible_after_block", "int main() { { int inner; inner = 4; } inner++; return inner; }", 5},
    {"knr_array_parameter_is_pointer", "int sum(a, n) int a[]; { int s; s = 0; while (n--) s += *a++; return s; } int v[3] = {4, 5, 6}; int main() { return sum(v, 3); }", 15},
    {"address_of_local", "void set(p) int *p; { *p = 77; } int main() { int x; set(&x); return x; }", 77},
    {"int_used_as_address_reads_bytes", "int g = 0x1234; int main() { int a; a = (int)&g; return *a; }", 0x34},
    {"directive_word_is_a_prefix", "#defineX 4\n# define X 5\nint main() { return X; }", 4},
    {"macros", "#define N 5\n#define SQ(x) ((x) * (x))\nint main() { return SQ(N + 1); }", 36},
    {"macro_token_paste", "#define CALL(n) func##n()\nint func7() { return 7; }\nint main() { return CALL(7); }", 7},
    {"macro_without_parentheses", "#define SET(a, b) a = b\nint main() { int x; SET x, 9; return x; }", 9},
    {"character_constants", "int main() { return ('\\x41' == 'A') + ('\\0101' == 'A') + ('\\65' == 'A') + ('\\n' == 10); }", 4},
    {"number_forms", "int main() { return 0x1F + 0b101 + 017; }", 31 + 5 + 17},
    {"nested_comments", "int main() { /* a /* b */ c */ return 3; // tail\n}", 3},
    {"asm_block_ignored", "#asm\nanything at all here\n#endasm\nint main() { return 1; }", 1},
    {"implicit_declaration", "int main() { return later(3); } int later(x) { return x + 1; }", 4},
    {"return_converts_to_float", "float half(x) { return x / 2.0; } int main() { return (int)(half(5) * 10); }", 25},
    {"pointer_difference", "int main() { int a[10]; int *p; int *q; p = &a[1]; q = &a[3]; return q - p; }", 2},
    {"unsigned_char_pointer_walk", "int main() { char *s; int n; s = \"hello\"; n = 0; while (*s++) n++; return n; }", 5},
};
// ValuesIn makes one test per entry, and the lambda names each after Case::name, so failures read
// as Basics/ProgramTest.MainReturnsExpected/recursion and so on.
INSTANTIATE_TEST_SUITE_P(Basics, ProgramTest, ::testing::ValuesIn(kBasics),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorane
