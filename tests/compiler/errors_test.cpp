// Compiler errors: each numbered error from a program that provokes it, its message text, the
// "■" marker line, and the messages that do not end a compilation.
#include <gtest/gtest.h>

#include "compiler/harness.h"

namespace vorane {
namespace {

using testing_support::ScriptRunner;

// Builds n copies of piece; any n of zero or less gives an empty string. The limit cases below use
// it to build sources far past a table or pool size.
std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// Passes i twice to snprintf, so the format may use %d once or twice. Each piece is cut to 255
// bytes by the buffer, and the separator follows every piece, the last included: numbered("int
// v%d;", 2, "\n") gives "int v0;\nint v1;\n".
std::string numbered(const char* format, int n, const char* separator = "") {
  std::string s;
  char buffer[256];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, format, i, i);
    s += buffer;
    s += separator;
  }
  return s;
}

// The name becomes the gtest parameter name, so it must be unique and usable as a test name. error
// is the number that result.error must hold, and the number whose message text must appear in the
// messages.
struct ErrorCase {
  const char* name;
  std::string source;
  int error;
};

class CompilerErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Beyond the number, the message must appear in its formatted shape: " : ", then the text for that
// number, then the full stop and a line feed, as in the file-and-line test below.
TEST_P(CompilerErrorTest, EndsWithItsNumberedMessage) {
  ScriptRunner runner;
  EXPECT_FALSE(runner.compile(GetParam().source));
  EXPECT_EQ(runner.result.error, GetParam().error) << runner.result.messages;
  EXPECT_NE(runner.result.messages.find(std::string(" : ") + compiler::error_message(GetParam().error) + "。\n"),
            std::string::npos)
      << runner.result.messages;
}

// Several cases sit just past a limit, and others test each other: line_too_long has 4095 spaces,
// while a 4094-space line is accepted further down. A few cases expect error 0 rather than a
// specific number.
std::vector<ErrorCase> error_cases() {
  return {
      {"function_defined_twice", "int f() { return 1; } int f() { return 2; }", 0},
      // Eight copies a level, nine levels: 8^9 empty statements, past the macro text budget.
      {"macro_expansion_past_its_budget",
       "#define M0 ;;;;;;;;\n#define M1 M0 M0 M0 M0 M0 M0 M0 M0\n#define M2 M1 M1 M1 M1 M1 M1 M1 M1\n"
       "#define M3 M2 M2 M2 M2 M2 M2 M2 M2\n#define M4 M3 M3 M3 M3 M3 M3 M3 M3\n"
       "#define M5 M4 M4 M4 M4 M4 M4 M4 M4\n#define M6 M5 M5 M5 M5 M5 M5 M5 M5\n"
       "#define M7 M6 M6 M6 M6 M6 M6 M6 M6\n#define M8 M7 M7 M7 M7 M7 M7 M7 M7\n"
       "int main() { M8 return 0; }\n",
       0},
      {"missing_include", "#include \"absent.h\"\nint main() { return 0; }", 2},
      {"unknown_directive", "#pragma once\n", 4},
      {"endasm_without_asm", "#endasm\n", 4},
      {"redefined_name", "int x;\n#define x 1\n", 4},
      {"include_without_quotes", "#include absent.h\n", 5},
      {"include_name_too_long", "#include \"" + std::string(300, 'a') + "\"\n", 5},
      {"array_without_size", "int a[];\n", 8},
      {"local_declared_twice", "int main() { { int a; } int a; return 0; }", 8},
      {"local_prototype", "int main() { int f(int a); return 0; }", 8},
      {"bad_expression_start", "int main() { return ); }", 9},
      {"constant_division_by_zero", "int x = 7 / 0;", 10},
      {"array_size_not_constant", "int n; int a[n];", 11},
      {"stray_character", "int main() { return 1 @ 2; }", 12},
      {"paste_of_a_non_macro", "#define P(a) x##b\nint main() { P(1); }", 12},
      {"named_prototype_starts_a_definition", "int f(int a);\nint main() { return 0; }", 8},
      {"out_of_labels", "int x; int main() {\n" + repeat("if (x) ;\n", 8200) + "}", 0},
      {"break_outside_loop", "int main() { break; }", 12},
      {"goto_into_other_function", "int f() { there: return 1; } int main() { goto there; }", 12},
      {"second_default", "int main() { switch (1) { default: default: ; } return 0; }", 12},
      {"assign_to_constant", "int main() { 3 = 4; }", 13},
      {"extern_pointer_to_undefined_function", "int f(); extern int (*fp)() = f;", 14},
      {"char_array_from_string", "char s[4] = \"abc\";", 14},
      {"local_char_array_from_string", "int main() { char s[4] = \"abc\"; return s[0]; }", 14},
      {"struct_value_in_arithmetic", "struct s { int a; } v; int main() { return v + 1; }", 14},
      {"label_defined_twice", "int main() { a: a: return 0; }", 14},
      {"undefined_name", "int main() { return y; }", 15},
      {"unknown_struct_tag", "struct nowhere v;", 15},
      {"string_broken_by_line_feed", "char *s = \"ab\ncd\";", 16},
      {"character_constant_not_closed", "int c = 'ab';", 17},
      {"global_table_full", numbered("int v%d;", 7200, "\n"), 18},
      {"local_table_full", numbered("int g%d;", 1030, "\n") + "int main() {" + numbered("g%d;", 1030, "\n") + "}", 19},
      {"name_pool_full", "char *s;\nint main() {\n" + repeat("s = \"" + std::string(4000, 'x') + "\";\n", 70) + "}", 20},
      {"line_too_long", std::string(4095, ' ') + "\n", 21},
      {"tree_pool_full", "int x; int main() { return 1\n" + repeat(repeat("+x", 100) + "\n", 30) + "; }", 22},
      {"nesting_too_deep", "int main() { return\n" + repeat("(((((((((((((((((((((((((((((((((((((((((((((((((((\n", 40) + "1; }", 22},
      {"end_inside_function", "int main() { return 1;", 24},
  };
}
// Names each instance from ErrorCase::name, so a failure reads as, for example,
// Errors/CompilerErrorTest.EndsWithItsNumberedMessage/missing_include.
INSTANTIATE_TEST_SUITE_P(Errors, CompilerErrorTest, ::testing::ValuesIn(error_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The messages are the system's own texts, byte for byte: a translation or a "correction"
// of one of them is a fault.
TEST(CompilerErrors, MessagesAreTheSystemsOwnTexts) {
  // Indexed by error number, 0 through 24. These are the same 25 numbers that the arbitrary-bytes
  // test accepts as a clean end.
  const char* const expected[] = {
      "内部错误", "内存分配失败了", "打开文件失败了", "读取文件失败了", "指令语句出错了",
      "包含文件指定错误", "包含文件嵌套层数过多", "宏引用次数超过16次", "变量(函数)声明有误",
      "表达式描述有误", "除以0了", "没有定义常量", "语法错误", "没有定义变量", "类型指定错误",
      "未定义的字符串", "字符串应该写在一行内", "缺少引号", "全局符号太多", "局部符号太多",
      "符号缓冲区溢出", "单行过长", "堆内存溢出", "程序区域不足", "编译过程中出现 EOF",
  };
  // Compares each number with its text exactly, byte for byte.
  for (int n = 0; n < static_cast<int>(std::size(expected)); ++n)
    EXPECT_STREQ(compiler::error_message(n), expected[n]) << "error " << n;
  // Out-of-range numbers on either side, -1 and one past the last, give an empty string rather
  // than a neighbouring message.
  EXPECT_STREQ(compiler::error_message(-1), "");
  EXPECT_STREQ(compiler::error_message(static_cast<int>(std::size(expected))), "");
}

// The first line holds the file name, the line number in parentheses and the text of error 15. The
// second echoes the source line as read so far, with the tab shown as four spaces and the marker
// after the semicolon.
TEST(CompilerErrors, MessageNamesFileLineAndMarksTheReadPosition) {
  ScriptRunner runner;
  EXPECT_FALSE(runner.compile("int main()\n{\n\treturn y;\n}\n"));
  EXPECT_EQ(runner.result.messages, "main.c(3) : 未定义的字符串。\n    return y;■");
}

TEST(CompilerErrors, ErrorInIncludedFileNamesThatFile) {
  ScriptRunner runner;
  runner.files["inc.h"] = "int a;\nint b = 1 / 0;\n";
  EXPECT_FALSE(runner.compile("#include \"inc.h\"\nint main() { return 0; }\n"));
  EXPECT_EQ(runner.result.messages.rfind("inc.h(2) : 除以0了。\n", 0), 0u) << runner.result.messages;
}

// A source with the UTF-8 byte-order mark is read as UTF-8 (included files too); one it
// cannot read stops at the character, which the note names.
TEST(SourceEncoding, AMarkedUtf8SourceBecomesCodePage932) {
  // The UTF-8 byte-order mark, put in front of both the included file and the main file.
  const std::string mark = "\xEF\xBB\xBF";
  ScriptRunner runner;
  runner.files["name.h"] = mark + "char *name = \"背景.png\";\n";
  // name[0] is a signed char, while name[1] is masked to 0..255. The result therefore packs the
  // two converted bytes of the first character into one int.
  ASSERT_TRUE(runner.compile(mark + "#include \"name.h\"\nint main() { return name[0] * 256 + (name[1] & 255); }\n"))
      << runner.result.messages;
  // With signed char, 0x94 is -108, so the expected value is -108 * 256 + 0x77 = -27648 + 119 =
  // -27529.
  EXPECT_EQ(runner.run(), static_cast<std::int8_t>('\x94') * 256 + 0x77);  // 背 is 0x94 0x77

  // The echoed line ends with the marker just before the byte that could not be read. The note is
  // a separate field naming the file, the line and the character or byte.
  struct Case {
    std::string source, messages, note;
  } cases[] = {
      {"int a;\nchar *s = \"caf\xC3\xA9\";\n", "main.c(2) : 读取文件失败了。\nchar *s = \"caf■",
       "main.c:2: U+00E9 \"\xC3\xA9\" has no code page 932 form"},
      {"char *s = \"\xC3(\";\n", "main.c(1) : 读取文件失败了。\nchar *s = \"■", "main.c:1: byte 0xC3 is not UTF-8"},
  };
  // Both failures are error 3, and each note ends with the same remark about the byte-order mark.
  // The runner is reused, so every compile replaces the previous result.
  for (const Case& c : cases) {
    EXPECT_FALSE(runner.compile(mark + c.source));
    EXPECT_EQ(runner.result.error, 3);
    EXPECT_EQ(runner.result.messages, c.messages);
    EXPECT_EQ(runner.result.note, c.note + " (the file starts with a UTF-8 byte-order mark)");
  }
  // Without the mark the bytes are code page 932 as ever.
  EXPECT_TRUE(runner.compile("char *s = \"\x94\x77\";\nint main() { return 0; }\n")) << runner.result.messages;
}

// A runtime error's report says where the script stopped, from the source map kept beside
// the image: the file, the line and the function.
TEST(RuntimeErrors, NameTheScriptLineAndFunction) {
  ScriptRunner runner;
  runner.files["lib.h"] = "int divide(int a, int b)\n{\n  return a / b;\n}\n";
  ASSERT_TRUE(runner.compile("#include \"lib.h\"\nint main()\n{\n  int zero = 0;\n  return divide(1, zero);\n}\n"))
      << runner.result.messages;
  ::testing::internal::CaptureStderr();
  // The return value is ignored; only what run writes to stderr between the capture calls is
  // checked.
  runner.run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vorane: division by zero\nvorane: at lib.h:3 in divide()\n"), std::string::npos) << err;

  // A fault in the script's own load, in the middle of a slice.
  ASSERT_TRUE(runner.compile("int peek(int *p)\n{\n  int x = 1;\n  x = x + *p;\n  return x;\n}\n"
                             "int main()\n{\n  return peek(0);\n}\n"))
      << runner.result.messages;
  ::testing::internal::CaptureStderr();
  runner.run();
  const std::string fault = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(fault.find("vorane: at main.c:4 in peek()\n"), std::string::npos) << fault;
}

// The files map persists on the runner, so the second compile sees f1.h to f14.h unchanged and
// only f15.h replaced.
TEST(CompilerErrors, IncludeStackHoldsSixteenFiles) {
  // The main file and f1.h … f15.h fill the stack; an include from f15.h has no room.
  ScriptRunner runner;
  // i runs from 1 to 14; each file includes the next, and f15.h is written separately as the end
  // of the chain.
  for (int i = 1; i < 15; ++i)
    runner.files["f" + std::to_string(i) + ".h"] = "#include \"f" + std::to_string(i + 1) + ".h\"\n";
  runner.files["f15.h"] = "int deepest = 15;\n";
  EXPECT_TRUE(runner.compile("#include \"f1.h\"\nint main() { return deepest; }\n")) << runner.result.messages;
  EXPECT_EQ(runner.run(), 15);
  // The chain now reaches a seventeenth file, one more than the stack holds, which gives error 6.
  runner.files["f15.h"] = "#include \"f16.h\"\n";
  runner.files["f16.h"] = "int deepest = 16;\n";
  EXPECT_FALSE(runner.compile("#include \"f1.h\"\nint main() { return deepest; }\n"));
  EXPECT_EQ(runner.result.error, 6);
}

// M0 is 1 and each Mi expands to M(i-1). M15 needs sixteen expansions, M15 down to M0, and is
// accepted. M16 needs seventeen and gives error 7; M17 is defined but never used.
TEST(CompilerErrors, MacroNestingStopsAtSixteen) {
  ScriptRunner runner;
  std::string defines = "#define M0 1\n";
  for (int i = 1; i <= 17; ++i) defines += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
  EXPECT_TRUE(runner.compile(defines + "int main() { return M15; }\n")) << runner.result.messages;
  EXPECT_EQ(runner.run(), 1);
  EXPECT_FALSE(runner.compile(defines + "int main() { return M16; }\n"));
  EXPECT_EQ(runner.result.error, 7);
}

// This is the largest accepted line; one more space gives error 21, as in the line_too_long case.
TEST(CompilerErrors, LineOf4094CharactersIsAccepted) {
  ScriptRunner runner;
  EXPECT_TRUE(runner.compile(std::string(4094, ' ') + "\nint main() { return 2; }")) << runner.result.messages;
}

// Calls compile_module directly with the runner's options and these size arguments. It must return
// null and set error 23 even for a one-line program.
TEST(CompilerErrors, FullImageIsError23) {
  ScriptRunner runner;
  runner.files["main.c"] = "int main() { return 1; }";
  compiler::Result result;
  EXPECT_EQ(compiler::compile_module("main.c", runner.options, 8, 4096, &result), nullptr);
  EXPECT_EQ(result.error, 23);
}

TEST(CompilerErrors, MissingSemicolonIsReportedButCompiles) {
  ScriptRunner runner;
  ASSERT_TRUE(runner.compile("int main() {\n  return 5\n}\n"));
  EXPECT_EQ(runner.result.messages, "main.c(3) : ';' がありません\n");
  EXPECT_EQ(runner.run(), 5);
}

// error is -1 when compilation fails only on undefined functions or labels, and all three names
// are listed, not just the first.
TEST(CompilerErrors, EveryUndefinedFunctionAndLabelIsListed) {
  ScriptRunner runner;
  EXPECT_FALSE(runner.compile("int main() { one(); two(); goto nowhere; }"));
  EXPECT_EQ(runner.result.error, -1);
  const std::string& m = runner.result.messages;
  EXPECT_NE(m.find("one 関数は定義されていません。\n"), std::string::npos) << m;
  EXPECT_NE(m.find("two 関数は定義されていません。\n"), std::string::npos) << m;
  EXPECT_NE(m.find("nowhere ラベルは定義されていません。\n"), std::string::npos) << m;
}

// With error_level 0 the error number is still set, but no message text is kept.
TEST(CompilerErrors, ErrorSettingZeroKeepsNoList) {
  ScriptRunner runner;
  runner.options.error_level = 0;
  EXPECT_FALSE(runner.compile("int main() { return y; }"));
  EXPECT_EQ(runner.result.error, 15);
  EXPECT_EQ(runner.result.messages, "");
}

// An empty source fails, and its only message is the one for the missing main function.
TEST(CompilerErrors, EmptySourceReportsMissingMain) {
  ScriptRunner runner;
  EXPECT_FALSE(runner.compile(""));
  EXPECT_EQ(runner.result.messages, "main 関数は定義されていません。\n");
}

TEST(CompilerErrors, ArbitraryBytesEndCleanly) {
  // Every byte value in a few positions: success or a numbered error, never a crash.
  ScriptRunner runner;
  // Each byte value goes both inside a character constant and after ## in a macro body. compile's
  // return is ignored; the result must be success or a number from 0 to 24.
  for (int b = 0; b < 256; ++b) {
    std::string source = "int main() { return '";
    source.push_back(static_cast<char>(b));
    source += "'; }\n#define X(a) a##";
    source.push_back(static_cast<char>(b));
    source += "\n";
    runner.compile(source);
    EXPECT_TRUE(runner.result.ok || (runner.result.error >= 0 && runner.result.error <= 24)) << b;
  }
}

}  // namespace
}  // namespace vorane
