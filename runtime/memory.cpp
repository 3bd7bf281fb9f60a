// Heap blocks on the script address space's allocator, and byte-block operations. Blocks are
// zero-filled because scripts rely on fresh memory reading as zero. An address that is not a
// live block is ignored by free and realloc instead of corrupting the heap. A byte range that
// is not wholly accessible is left alone.
#include <cstring>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

#ifdef VORANE_SANITIZED
// Script memory may lie in poisoned allocator slack, and the library's mem* functions are
// checked against the poisoning even here, so the sanitized build moves single bytes.
using Byte = volatile std::uint8_t;
#else
using Byte = std::uint8_t;
#endif

VORANE_SCRIPT_ACCESS void move_bytes(std::uint32_t to, std::uint32_t from, std::uint32_t count) {
#ifdef VORANE_SANITIZED
  Byte* const dst = vm::ptr<std::uint8_t>(to);
  const Byte* const src = vm::ptr<std::uint8_t>(from);
  if (to <= from) {
    for (std::uint32_t i = 0; i < count; ++i) dst[i] = src[i];
  } else {
    for (std::uint32_t i = count; i-- > 0;) dst[i] = src[i];
  }
#else
  std::memmove(vm::ptr(to), vm::ptr(from), count);
#endif
}

VORANE_SCRIPT_ACCESS void fill_bytes(std::uint32_t to, std::uint8_t value, std::uint32_t count) {
#ifdef VORANE_SANITIZED
  Byte* const dst = vm::ptr<std::uint8_t>(to);
  for (std::uint32_t i = 0; i < count; ++i) dst[i] = value;
#else
  std::memset(vm::ptr(to), value, count);
#endif
}

VORANE_SCRIPT_ACCESS std::int32_t compare_bytes(std::uint32_t a, std::uint32_t b, std::uint32_t count) {
  const Byte* const p = vm::ptr<std::uint8_t>(a);
  const Byte* const q = vm::ptr<std::uint8_t>(b);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t x = p[i], y = q[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Front to back, so overlapping ranges come out as the original's byte loop left them.
VORANE_SCRIPT_ACCESS void swap_bytes(std::uint32_t a, std::uint32_t b, std::uint32_t count) {
  Byte* const p = vm::ptr<std::uint8_t>(a);
  Byte* const q = vm::ptr<std::uint8_t>(b);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t t = p[i];
    p[i] = q[i];
    q[i] = t;
  }
}

}  // namespace

std::uint32_t bi_malloc(vm::Args args) { return vm::alloc_for_script(args.u(0)); }

std::uint32_t bi_realloc(vm::Args args) {
  const std::uint32_t address = args.u(0), size = args.u(1);
  if (address == 0) return vm::alloc_for_script(size);
  if (size == 0) {  // the C runtime's realloc(p, 0) frees p
    vm::free_script_block(address);
    return 0;
  }
  // A block the script was not given (the engine's own, or none) is left alone.
  return vm::resize_script_block(address, size);
}

std::uint32_t bi_free(vm::Args args) {
  vm::free_script_block(args.u(0));
  return 1;
}

// memcpy's areas must not overlap in C; moving costs nothing extra and keeps overlap defined.
std::uint32_t bi_memcpy(vm::Args args) { return bi_memmove(args); }

std::uint32_t bi_memmove(vm::Args args) {
  const std::uint32_t to = args.u(0), from = args.u(1), count = args.u(2);
  if (count != 0 && vm::accessible(to, count) && vm::accessible(from, count)) move_bytes(to, from, count);
  return 1;
}

std::uint32_t bi_memset(vm::Args args) {
  const std::uint32_t to = args.u(0), count = args.u(2);
  if (count != 0 && vm::accessible(to, count)) fill_bytes(to, static_cast<std::uint8_t>(args.u(1)), count);
  return 1;
}

std::uint32_t bi_memcmp(vm::Args args) {
  const std::uint32_t a = args.u(0), b = args.u(1), count = args.u(2);
  if (count == 0 || !vm::accessible(a, count) || !vm::accessible(b, count)) return 0;
  return static_cast<std::uint32_t>(compare_bytes(a, b, count));
}

std::uint32_t bi_memswap(vm::Args args) {
  const std::uint32_t a = args.u(0), b = args.u(1);
  const std::int32_t count = args.i(2);
  if (count > 0 && vm::accessible(a, static_cast<std::uint32_t>(count)) &&
      vm::accessible(b, static_cast<std::uint32_t>(count)))
    swap_bytes(a, b, static_cast<std::uint32_t>(count));
  return 1;
}

}  // namespace vorane::runtime
