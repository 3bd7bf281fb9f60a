// The SSE2 tier (every x86-64 processor): its blitter and kernel overrides, over 128-bit
// vectors.
#include "graphics/blitter_tiers.h"
#include "graphics/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/vector_sse2.h"
#include "graphics/simd_vector.h"
#include "graphics/simd_kernels.h"

namespace vorane::graphics::detail {

// Returns a function-local static, built once on the first call and kept for the program's
// lifetime, so every call returns the same pointer and the caller must not delete it.
const Blitter* sse2_blitter() {
  static const TierBlitter<VectorRows<V128>> instance("sse2");
  return &instance;
}

namespace {

using K = VectorKernels<V128>;
// Each entry names the kernel table, blend mode and pixel pair whose template kernel it replaces;
// add and subtract use the same kernel in both the plain and MMX same-size tables, while alpha
// from 32 to 24 bits is overridden only in the MMX table.
constexpr KernelOverride kOverrides[] = {
    {KernelTable::same_size_plain, BlendMode::add, kPair32to32, &K::add_subtract32<BlendMode::add>},
    {KernelTable::same_size_mmx, BlendMode::add, kPair32to32, &K::add_subtract32<BlendMode::add>},
    {KernelTable::same_size_plain, BlendMode::subtract, kPair32to32, &K::add_subtract32<BlendMode::subtract>},
    {KernelTable::same_size_mmx, BlendMode::subtract, kPair32to32, &K::add_subtract32<BlendMode::subtract>},
    {KernelTable::same_size_mmx, BlendMode::alpha, kPair32to24, &K::alpha32to24_mmx},
};

}  // namespace

// Unlike the AVX-512 tier, no processor check is made before returning the table.
std::span<const KernelOverride> sse2_overrides() { return kOverrides; }

}  // namespace vorane::graphics::detail

#else

namespace vorane::graphics::detail {
// Off x86, callers must handle a null blitter and an empty override list.
const Blitter* sse2_blitter() { return nullptr; }
std::span<const KernelOverride> sse2_overrides() { return {}; }
}  // namespace vorane::graphics::detail

#endif
