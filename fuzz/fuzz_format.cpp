// A script's format string and argument words: the formatter must read only script memory
// and produce bounded text, whatever the conversions ask for. The input is the format up to
// the first NUL; the bytes after it are the argument words.
#include <cstring>

#include "runtime/runtime.h"
#include "vm/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  static const bool ready = [] {
    vm::init_address_space();
    return true;
  }();
  (void)ready;
  const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t format_size = nul ? static_cast<std::size_t>(nul - data) : size;
  const std::size_t word_bytes = nul ? size - format_size - 1 : 0;
  // The argument words sit in a block of their own, so conversions past them read whatever
  // follows in the space or stop where accessible memory ends.
  const std::uint32_t words = vm::alloc(static_cast<std::uint32_t>(word_bytes), true);
  if (word_bytes != 0 && words == 0) return 0;
  if (word_bytes != 0) std::memcpy(vm::ptr(words), nul + 1, word_bytes);
  runtime::WordReader reader(words);
  const runtime::Formatted out =
      runtime::format_words(std::string_view(reinterpret_cast<const char*>(data), format_size), reader, 4096);
  if (out.text.size() > 4096) __builtin_trap();
  vm::free(words);
  return 0;
}
