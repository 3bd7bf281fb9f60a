// The script compiler over arbitrary source bytes. The input is the main file up to the first
// NUL byte and the file "inc.h" after it, so includes, macros and directives meet arbitrary
// text. Each input runs the measuring pass and, when that succeeds, the emitting pass into an
// image of the measured size; both must end in success or a numbered error, with the same
// lengths on success.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/compiler.h"
#include "vm/vm.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    vorane::vm::init_address_space();
    vorane::vm::init_extern_area(1 << 16);
    return true;
  }();
  (void)ready;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string main_text(input.substr(0, split));
  const std::string include_text(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

  vorane::compiler::Options options;
  options.show_errors = false;
  options.reader = [&](std::string_view path) -> std::optional<std::string> {
    if (path == "main.c") return main_text;
    if (path == "inc.h") return include_text;
    return std::nullopt;
  };
  const vorane::compiler::Result measured = vorane::compiler::compile("main.c", 0, 0, options);
  check(measured.ok || (measured.error >= -1 && measured.error <= 24));
  if (!measured.ok || measured.image_size() > (1u << 24)) return 0;
  const std::uint32_t image_size = measured.image_size();
  const std::uint32_t image = vorane::vm::alloc(image_size + 4, true);
  if (image == 0) return 0;
  const vorane::compiler::Result emitted = vorane::compiler::compile("main.c", image, image_size, options);
  // Exported functions point into this image, which is about to go.
  vorane::compiler::clear_exported_functions();
  vorane::vm::free(image);
  check(emitted.ok && emitted.code_length == measured.code_length && emitted.data_size == measured.data_size);
  return 0;
}
