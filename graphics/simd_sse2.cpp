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

const Blitter* sse2_blitter() {
  static const TierBlitter<VectorRows<V128>> instance("sse2");
  return &instance;
}

ScaledKernel sse2_scaled_override(KernelTable table, int mode, int pair) { return VectorKernels<V128>::scaled(table, mode, pair); }
RotatedKernel sse2_rotated_override(KernelTable, int, int) { return nullptr; }

}  // namespace vorane::graphics::detail

#else

namespace vorane::graphics::detail {
const Blitter* sse2_blitter() { return nullptr; }
ScaledKernel sse2_scaled_override(KernelTable, int, int) { return nullptr; }
RotatedKernel sse2_rotated_override(KernelTable, int, int) { return nullptr; }
}  // namespace vorane::graphics::detail

#endif
