// Any bytes as a program image: the run must end in a runtime error, a normal end or the
// slice limit, never in a crash of the host. Built-ins are the dispatcher's (all of them
// silent here), so traps, argument checks and bad numbers are exercised too.
#include <cstring>

#include "platform/platform.h"
#include "vm/vm.h"

namespace {

using namespace vorane;

constexpr std::size_t kMaxImage = 1 << 16;
constexpr int kMaxSlices = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    vm::init_address_space();
    vm::install_fault_handler();
    vm::install_trap_handler(vm::dispatch_trap);
    platform::configure_reporter({.error_level = 0, .headless = true});
    return true;
  }();
  (void)ready;
  if (size == 0 || size > kMaxImage) return 0;
  vm::set_debug_mode((data[0] & 1) != 0);  // the first byte also chooses the argument-count check
  vm::Context* ctx = vm::create_module_context(static_cast<std::int32_t>(size), 4096);
  if (!ctx) return 0;
  std::memcpy(vm::ptr(ctx->image_base), data, size);
  vm::g_halt_all = 0;
  for (int i = 0; i < kMaxSlices && ctx->status == vm::kRunning && vm::g_halt_all == 0; ++i)
    (i & 1) ? vm::run_slice_switch(ctx) : vm::run_slice(ctx);
  vm::free_context(ctx);
  vm::g_halt_all = 0;
  return 0;
}
