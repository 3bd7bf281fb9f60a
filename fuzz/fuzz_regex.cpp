// Regular expressions through the built-ins: the first byte splits the input into a pattern
// and a text (broken double-byte characters welcome); the next bytes pick the start, range and
// anchor offsets. The text's block holds the text and nothing more, so the sanitizers see a
// read past its end; the region record must hold offsets inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/runtime.h"
#include "vm/vm.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t call(vorane::vm::BuiltinHandler handler, std::uint32_t arguments, std::initializer_list<std::uint32_t> words) {
  std::uint32_t at = arguments;
  for (std::uint32_t w : words) vorane::vm::store_word(at, w), at += 4;
  return handler(vorane::vm::Args(arguments));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  if (size < 4) return 0;
  vm::init_address_space();
  static const std::uint32_t arguments = vm::alloc(64, true);
  const std::size_t split = data[0] % (size - 3);
  const std::string pattern(reinterpret_cast<const char*>(data) + 4, std::min(split, size - 4));
  const std::string text(reinterpret_cast<const char*>(data) + 4 + pattern.size(), size - 4 - pattern.size());

  const std::uint32_t pattern_block = vm::alloc(static_cast<std::uint32_t>(pattern.size()) + 1, true);
  vm::write_string(pattern_block, pattern);
  const std::uint32_t regex = call(runtime::bi_reg_new, arguments, {pattern_block});
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  const std::uint32_t text_block = vm::alloc(length, false);
  vm::write_bytes(text_block, text.data(), length);
  const std::uint32_t region = call(runtime::bi_match_new, arguments, {});
  if (regex != 0) {
    const std::uint32_t start = data[1] * length / 255, range = data[2] * length / 255, at = data[3] * length / 255;
    const std::int32_t found = static_cast<std::int32_t>(
        call(runtime::bi_reg_search, arguments, {regex, text_block, length, start, range, region}));
    if (found >= 0) {
      check(static_cast<std::uint32_t>(found) <= length);
      check(vm::load_word(region + 4) >= 1);
      // Group 0 lies inside the text (\K may move its start away from the position found).
      const std::uint32_t begin = vm::load_word(vm::load_word(region + 8)), end = vm::load_word(vm::load_word(region + 12));
      check(begin <= length && end <= length);
    }
    const std::int32_t matched = static_cast<std::int32_t>(call(runtime::bi_reg_match, arguments, {regex, text_block, length, at, region}));
    check(matched < 0 || static_cast<std::uint32_t>(matched) <= length - at);
    call(runtime::bi_match_clear, arguments, {region});
    call(runtime::bi_reg_free, arguments, {regex});
  }
  call(runtime::bi_match_free, arguments, {region});
  vm::free(text_block);
  vm::free(pattern_block);
  return 0;
}
