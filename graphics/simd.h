// The SIMD tiers' entry points (simd_sse2.cpp, simd_avx2.cpp, simd_avx512.cpp): their
// blitters and their kernel overrides. An override replaces one (mode, format pair) entry of
// an engine's table with a vector kernel that gives the same bytes as the template kernel; the
// lookups in kernels.cpp, copy_kernels.cpp and rotated_kernels.cpp ask here first. Internal
// to graphics/.
#pragma once

#include "graphics/blitter.h"
#include "graphics/kernels.h"

namespace vorane::graphics::detail {

// Null when the build or the processor has no such tier.
const Blitter* sse2_blitter();
const Blitter* avx2_blitter();

// Which table an override replaces an entry of.
enum class KernelTable { scaled, same_size_mmx, same_size_plain, rotated, filtered };

// The vector kernel of one table entry at a tier (its best, falling back to lower tiers), or
// null when the entry keeps its template kernel.
ScaledKernel scaled_override(KernelTable table, int mode, int pair, SimdTier tier);
RotatedKernel rotated_override(KernelTable table, int mode, int pair, SimdTier tier);

// Per tier (simd_sse2.cpp, simd_avx2.cpp, simd_avx512.cpp).
ScaledKernel sse2_scaled_override(KernelTable table, int mode, int pair);
ScaledKernel avx2_scaled_override(KernelTable table, int mode, int pair);
ScaledKernel avx512_scaled_override(KernelTable table, int mode, int pair);
RotatedKernel sse2_rotated_override(KernelTable table, int mode, int pair);
RotatedKernel avx2_rotated_override(KernelTable table, int mode, int pair);

}  // namespace vorane::graphics::detail
