// The generated script header as scripts use it: its records have the sizes of the record table
// and the layouts the engine reads, its pointer results take part in pointer arithmetic
// without casts, and it reads the same in code page 932 as in ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "compiler/harness.h"
#include "effects/effects.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "sprites/sprites.h"
#include "text/text.h"

namespace vorane {
namespace {

using testing_support::ScriptRunner;

// Compiles `body` (statements filling the global int array `out`) after the header and runs it;
// the array's words, or nothing when the script does not compile.
std::vector<std::int32_t> run_with_header(const std::string& body, std::size_t words) {
  // A fresh runner for each call. The header is served from memory under the name the source
  // includes.
  ScriptRunner runner;
  runner.files["vorane.h"] = compiler::script_header();
  // out comes right after the header and holds `words` ints, so the body can fill out[0] to
  // out[words-1].
  const std::string source = "#include \"vorane.h\"\nint out[" + std::to_string(words) + "];\n" + body;
  // A compile failure is recorded without stopping the test, with the messages and the body. The
  // empty result then fails the caller's size check.
  if (!runner.compile(source)) {
    ADD_FAILURE() << runner.result.messages << "\n" << body;
    return {};
  }
  // main's return value is ignored; only the words it stored in out count.
  runner.run();
  std::vector<std::int32_t> values;
  // Each int is read from VM memory at out's address plus 4*i, then made signed so negative values
  // show as such.
  for (std::size_t i = 0; i < words; ++i)
    values.push_back(static_cast<std::int32_t>(vm::load_word(runner.result.globals.at("out") + 4 * static_cast<std::uint32_t>(i))));
  return values;
}

// For each record in the table, the script compiler's sizeof(struct tag) must equal the size the
// table lists. The body fills one out slot per record.
TEST(ScriptHeader, RecordsHaveTheTableSizes) {
  const std::vector<compiler::ScriptRecord> records = compiler::script_records();
  std::string body = "int main() {\n";
  for (std::size_t i = 0; i < records.size(); ++i)
    body += "  out[" + std::to_string(i) + "] = sizeof(struct " + std::string(records[i].tag) + ");\n";
  body += "  return 0;\n}\n";
  const std::vector<std::int32_t> sizes = run_with_header(body, records.size());
  ASSERT_EQ(sizes.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(sizes[i], records[i].size) << records[i].tag;
}

// A member of a header record where the engine's own struct has it.
struct Placement {
  // Struct tag as declared in the header.
  const char* tag;
  // Member name within that struct.
  const char* member;
  // offsetof of the same member in the engine's C++ struct.
  std::size_t engine_offset;
};

// Each member's offset is measured inside the script as its address minus the record's address,
// both cast to int, using one global record per placement. It must equal offsetof in the engine's
// struct.
TEST(ScriptHeader, RecordsLieWhereTheEngineReadsThem) {
  const Placement placements[] = {
      {"RECT", "bottom", offsetof(runtime::Rect, bottom)},
      {"BLEND", "level", offsetof(graphics::BlendRecord, level)},
      {"BLEND", "colour_b", offsetof(graphics::BlendRecord, colour_b)},
      {"SYSTEMTIME", "day", offsetof(platform::SystemTime, day)},
      {"SYSTEMTIME", "milliseconds", offsetof(platform::SystemTime, milliseconds)},
      {"FONTDEF", "height", offsetof(text::FontDefinition, height)},
      {"FONTDEF", "weight", offsetof(text::FontDefinition, weight)},
      {"SPRITE", "flags", offsetof(sprites::SpriteRecord, flags)},
      {"SPRITE", "shift", offsetof(sprites::SpriteRecord, shift)},
      {"SPRITE", "z", offsetof(sprites::SpriteRecord, z)},
      {"SPRITE", "scale_x", offsetof(sprites::SpriteRecord, scale_x)},
      {"SPRITE", "angle", offsetof(sprites::SpriteRecord, angle)},
      {"SPRITE", "src", offsetof(sprites::SpriteRecord, src)},
      {"SPRITE", "blend", offsetof(sprites::SpriteRecord, blend)},
      {"SPRITE", "dest", offsetof(sprites::SpriteRecord, dest)},
      {"SPRITE", "children", offsetof(sprites::SpriteRecord, children)},
      {"SPRITE", "next", offsetof(sprites::SpriteRecord, next)},
      {"SPRITE", "hits", offsetof(sprites::SpriteRecord, hits)},
      {"HITENTRY", "rect", offsetof(sprites::HitEntry, rect)},
      {"HITENTRY", "value", offsetof(sprites::HitEntry, value)},
      {"HITENTRY", "sprite_next", offsetof(sprites::HitEntry, sprite_next)},
      {"KEYFRAME", "c", offsetof(runtime::KeyFrame, c)},
      {"EFFECT", "source_x", offsetof(effects::EffectRecord, source_x)},
      {"EFFECT", "columns", offsetof(effects::EffectRecord, columns)},
      {"EFFECT", "water", offsetof(effects::EffectRecord, water)},
  };
  // Declares globals r0, r1 and so on, one per placement, ahead of main.
  std::string body;
  for (std::size_t i = 0; i < std::size(placements); ++i)
    body += "struct " + std::string(placements[i].tag) + " r" + std::to_string(i) + ";\n";
  body += "int main() {\n";
  for (std::size_t i = 0; i < std::size(placements); ++i) {
    const std::string r = "r" + std::to_string(i);
    body += "  out[" + std::to_string(i) + "] = (int)&" + r + "." + placements[i].member + " - (int)&" + r + ";\n";
  }
  body += "  return 0;\n}\n";
  const std::vector<std::int32_t> offsets = run_with_header(body, std::size(placements));
  ASSERT_EQ(offsets.size(), std::size(placements));
  for (std::size_t i = 0; i < std::size(placements); ++i)
    EXPECT_EQ(offsets[i], static_cast<std::int32_t>(placements[i].engine_offset))
        << placements[i].tag << "." << placements[i].member;

  // Whole-record sizes next: each listed tag must be present in the script table, with the same
  // size as sizeof of the engine struct.
  const std::vector<compiler::ScriptRecord> records = compiler::script_records();
  const struct {
    const char* tag;
    std::size_t engine_size;
  } sizes[] = {{"RECT", sizeof(runtime::Rect)},           {"BLEND", sizeof(graphics::BlendRecord)},
               {"SYSTEMTIME", sizeof(platform::SystemTime)}, {"FONTDEF", sizeof(text::FontDefinition)},
               {"SPRITE", sizeof(sprites::SpriteRecord)}, {"HITENTRY", sizeof(sprites::HitEntry)},
               {"KEYFRAME", sizeof(runtime::KeyFrame)},   {"EFFECT", sizeof(effects::EffectRecord)},
               {"GRIDPOINT", sizeof(effects::GridPoint)}};
  for (const auto& expected : sizes) {
    const auto record = std::find_if(records.begin(), records.end(), [&](const compiler::ScriptRecord& r) { return r.tag == expected.tag; });
    ASSERT_NE(record, records.end()) << expected.tag;
    EXPECT_EQ(static_cast<std::size_t>(record->size), expected.engine_size) << expected.tag;
  }
}

// strchr's stand-in: the address two bytes into the string.
std::uint32_t two_bytes_in(vm::Args args) { return args.u(0) + 2; }

// The strchr handler returns its first argument plus two. For "abc", both the stored pointer and
// the direct result therefore sit 2 past s without casts, and RECT's bottom lies 12 bytes in when
// reached through a pointer.
TEST(ScriptHeader, PointerResultsNeedNoCasts) {
  platform::configure_reporter({.error_level = 1});
  const int index = vm::find_builtin("strchr");
  vm::set_builtin_handler(index, two_bytes_in);
  vm::install_trap_handler(vm::dispatch_trap);
  const std::vector<std::int32_t> out = run_with_header(
      "int main() {\n"
      "  char *s = \"abc\";\n"
      "  char *p = strchr(s, 'c');\n"
      "  struct RECT r;\n"
      "  struct RECT *q = &r;\n"
      "  out[0] = p - s;\n"
      "  out[1] = strchr(s, 'c') - s;\n"
      "  out[2] = (int)&q->bottom - (int)q;\n"
      "  return 0;\n"
      "}\n",
      3);
  // The trap handler, slot and reporter are process-wide and are restored before the check, so a
  // mismatch in out still leaves them reset.
  vm::install_trap_handler(nullptr);
  vm::set_builtin_handler(index, nullptr);
  platform::configure_reporter({});
  EXPECT_EQ(out, (std::vector<std::int32_t>{2, 2, 12}));
}

// Comments and all: a byte above 0x7F could be read as the lead byte of a double-byte
// character and swallow the end of a line.
TEST(ScriptHeader, IsPlainAscii) {
  // Every byte is checked; on failure the message gives the offset of the first byte above 0x7F.
  const std::string header = compiler::script_header();
  const auto wide = std::find_if(header.begin(), header.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
  EXPECT_EQ(wide, header.end()) << "at byte " << (wide - header.begin());
}

}  // namespace
}  // namespace vorane
