// What crosses compilations: extern variables shared by position, exported functions called
// from later modules, built-in stubs from #trap; and the two passes agreeing on lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "compiler/harness.h"
#include "platform/platform.h"

namespace vorane {
namespace {

using testing_support::ScriptRunner;

// Globals are read from VM memory at the addresses that result.globals gives. s[2] lies 4 bytes
// past s because shorts take 2 bytes, and -2 stored in a short reads back as 0xFFFE.
TEST(Modules, GlobalsReadBackThroughTheirAddresses) {
  ScriptRunner runner;
  ASSERT_TRUE(runner.compile("int g; short s[3]; char *text = \"ok\"; int main() { g = 7; s[2] = -2; return 0; }"));
  runner.run();
  EXPECT_EQ(vm::load_word(runner.result.globals.at("g")), 7u);
  EXPECT_EQ(vm::load_half(runner.result.globals.at("s") + 4), 0xFFFEu);
  // text holds the string's address, so its word is loaded first and the string is read from
  // there.
  EXPECT_EQ(vm::read_string(vm::load_word(runner.result.globals.at("text"))), "ok");
  // The data area grows down from the image's end in declaration order.
  EXPECT_EQ(runner.result.globals.at("g") + 4, runner.context->image_base + static_cast<std::uint32_t>(runner.context->image_size));
}

// Two compilations share one extern area, because the second runner's constructor leaves the area
// alone once it exists. Each extern int takes the next 4-byte slot in declaration order: a at
// offset 0, b at 4, so extern_size is 8.
TEST(Modules, ExternVariablesAreSharedByDeclarationOrder) {
  ScriptRunner writer, reader;
  ASSERT_TRUE(writer.compile("extern int a; extern int b; int main() { a = 3; b = 4; return 0; }"));
  writer.run();
  EXPECT_EQ(vm::load_word(vm::extern_area()), 3u);
  EXPECT_EQ(vm::load_word(vm::extern_area() + 4), 4u);
  EXPECT_EQ(writer.result.extern_size, 8u);
  // reader never writes a or b; its 3*10+4 = 34 comes from the values writer left in the shared
  // area.
  ASSERT_TRUE(reader.compile("extern int a; extern int b; int main() { return a * 10 + b; }"));
  EXPECT_EQ(reader.run(), 34);
}

// Exported functions sit in a registry that outlives each runner, so it is cleared before and
// after to keep triple and half from leaking into other tests.
TEST(Modules, ExportedFunctionIsCalledFromALaterCompilation) {
  compiler::clear_exported_functions();
  ScriptRunner later;
  // Until the library is compiled, triple is unknown and the compile fails with the
  // undefined-function message naming it.
  EXPECT_FALSE(later.compile("int main() { return triple(5); }"));
  EXPECT_EQ(later.result.messages, "triple 関数は定義されていません。\n");

  ScriptRunner library;
  // The library's main is never run; compiling is enough to register triple and half through
  // extern on their definitions.
  ASSERT_TRUE(library.compile("extern int triple(x) { return x * 3; } extern float half(x) { return x / 2.0; } int main() { return 0; }"));
  ASSERT_NE(compiler::find_exported_function("triple"), nullptr);
  EXPECT_EQ(compiler::find_exported_function("half")->return_type, -7);
  // The same runner compiles again, and compile frees the old context first. half(9) is 4.5, so
  // h*10 gives 45, and with triple(5) = 15 main returns 60.
  ASSERT_TRUE(later.compile("int main() { float h; h = half(9); return triple(5) + (int)(h * 10); }")) << later.result.messages;
  EXPECT_EQ(later.run(), 15 + 45);
  compiler::clear_exported_functions();
}

std::uint32_t first_builtin(vm::Args) { return 100; }
// Arguments come through vm::Args: second gives a*10+b, so second(3, 4) is 34, and adding first's
// 100 makes 134.
std::uint32_t second_builtin(vm::Args args) { return static_cast<std::uint32_t>(args.i(0) * 10 + args.i(1)); }

// The handlers sit in built-in slots 0 and 1, and the expected 134 needs first to reach slot 0 and
// second slot 1. The trap handler, slots and reporter are process-wide, so each is reset at the
// end.
TEST(Modules, TrapDirectiveMakesBuiltInStubs) {
  platform::configure_reporter({.error_level = 1});
  vm::set_builtin_handler(0, first_builtin);
  vm::set_builtin_handler(1, second_builtin);
  vm::install_trap_handler(vm::dispatch_trap);
  ScriptRunner runner;
  ASSERT_TRUE(runner.compile("#trap int first();\n#trap int second(int a, int b);\nint main() { return first() + second(3, 4); }"))
      << runner.result.messages;
  EXPECT_EQ(runner.run(), 134);
  vm::install_trap_handler(nullptr);
  vm::set_builtin_handler(0, nullptr);
  vm::set_builtin_handler(1, nullptr);
  platform::configure_reporter({});
}

// The measuring pass alone must report the same code_length and data_size as the full compile,
// which runs that pass before emitting the image. The source mixes a struct, a float, a string, a
// static local and a forward-declared function, so many kinds of length take part. main gives 4 +
// 1 + 't'.
TEST(Modules, MeasuringAndEmittingPassesAgree) {
  ScriptRunner runner;
  const std::string source =
      "struct p { int x; char c; }; struct p g; float f = 1.5; char *s = \"text\";\n"
      "int twice(); int main() { int a[3]; a[1] = twice(2); g.x = a[1]; return g.x + (int)f + s[0]; }\n"
      "int twice(x) { static int calls; calls++; return x * 2; }\n";
  runner.files["main.c"] = source;
  // Measures the module alone, with the runner's options and in-memory reader.
  const compiler::Result measured = compiler::compile("main.c", 0, 0, runner.options);
  ASSERT_TRUE(measured.ok) << measured.messages;
  ASSERT_TRUE(runner.compile(source));
  EXPECT_EQ(runner.result.code_length, measured.code_length);
  EXPECT_EQ(runner.result.data_size, measured.data_size);
  EXPECT_EQ(runner.run(), 4 + 1 + 't');
}

// defs.h is included twice in different case, and main.c includes itself. Each file enters only
// once, so counter is defined once and main returns 1.
TEST(Modules, IncludesOnceWhateverTheCase) {
  ScriptRunner runner;
  runner.files["defs.h"] = "int counter = 1;\n";
  ASSERT_TRUE(runner.compile("#include \"defs.h\"\n#include \"DEFS.H\"\n#include \"main.c\"\nint main() { return counter; }"))
      << runner.result.messages;
  EXPECT_EQ(runner.run(), 1);
}

// The divide by zero sits on main.c's fifth line, counting both #include lines. The lines read
// from a.h do not shift that numbering, and CR characters vanish.
TEST(Modules, LineNumbersCountIncludeLinesAndCarriageReturnsVanish) {
  ScriptRunner runner;
  runner.files["a.h"] = "int a;\r\n";
  EXPECT_FALSE(runner.compile("#include \"a.h\"\r\n#include \"a.h\"\r\nint main() { return 0; }\r\n\r\nint x = 1 / 0;"));
  // rfind from position 0 checks that the messages start with this prefix.
  EXPECT_EQ(runner.result.messages.rfind("main.c(5) : ", 0), 0u) << runner.result.messages;
  EXPECT_TRUE(runner.compile("int main() { return 0; }"));
  // lines counts only this compile's one-line source, not the earlier failed compile's lines.
  EXPECT_EQ(runner.result.lines, 1u);
}

}  // namespace
}  // namespace vorane

namespace vorane {
namespace {

// Reads the file whole in binary mode. A file that cannot be opened yields an empty string.
std::string read_text(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string s;
  if (!f) return s;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  std::fclose(f);
  return s;
}

// The header kept under sdk/ must equal script_header() byte for byte, so any change to the
// generator must be matched there.
TEST(ScriptHeader, SdkFileHoldsTheGeneratedHeader) {
  EXPECT_EQ(read_text(std::string(VORANE_SOURCE_DIR) + "/sdk/vorane.h"), compiler::script_header());
}

// Returns sqrt of the first float argument through vm::float_result. sqrt(2) is about 1.41421,
// times 100 is 141.4, and the int cast truncates that to 141.
std::uint32_t test_sqrt(vm::Args args) { return vm::float_result(std::sqrt(args.f(0))); }

// sqrt's slot is found by name in the built-in table, so the handler lands where the header's
// declaration calls. The reporter, slot and trap handler are process-wide and are reset after the
// run.
TEST(ScriptHeader, FloatBuiltInsReturnFloats) {
  platform::configure_reporter({.error_level = 1});
  const int index = vm::find_builtin("sqrt");
  vm::set_builtin_handler(index, test_sqrt);
  vm::install_trap_handler(vm::dispatch_trap);
  testing_support::ScriptRunner runner;
  runner.files["vorane.h"] = compiler::script_header();
  // The header is served from memory under the name the source includes, and its declaration makes
  // sqrt's result a float before scaling.
  ASSERT_TRUE(runner.compile("#include \"vorane.h\"\nint main() { return (int)(sqrt(2.0f) * 100); }"))
      << runner.result.messages;
  EXPECT_EQ(runner.run(), 141);
  vm::install_trap_handler(nullptr);
  vm::set_builtin_handler(index, nullptr);
  platform::configure_reporter({});
}

}  // namespace
}  // namespace vorane
