// The SIMD tiers' entry points (simd_sse2.cpp, simd_avx2.cpp, simd_avx512.cpp): their
// blitters and their kernel overrides. An override replaces one (mode, format pair) entry of
// an engine's table with a vector kernel that gives the same bytes as the template kernel; the
// lookups in kernels.cpp, copy_kernels.cpp and rotated_kernels.cpp ask here first. Internal
// to graphics/.
#pragma once

#include <span>

#include "graphics/blitter.h"
#include "graphics/kernels.h"

namespace vorane::graphics::detail {

// Null when the build or the processor has no such tier.
const Blitter* sse2_blitter();
const Blitter* avx2_blitter();

// Which table an override replaces an entry of.
enum class KernelTable { scaled, same_size_mmx, same_size_plain, rotated, filtered };
constexpr bool is_rotated_table(KernelTable table) { return table == KernelTable::rotated || table == KernelTable::filtered; }

// The format pairs the overrides serve.
constexpr int kPair32to32 = format_pair(PixelFormat::rgb32, PixelFormat::rgb32);
constexpr int kPair32to24 = format_pair(PixelFormat::rgb32, PixelFormat::rgb24);

// One override: the vector kernel of one table entry (a scaled kernel for the scaled and
// same-size tables, a rotated kernel for the rotated ones).
struct KernelOverride {
  KernelTable table;
  BlendMode mode;
  int pair;
  ScaledKernel scaled = nullptr;
  RotatedKernel rotated = nullptr;
  constexpr KernelOverride(KernelTable t, BlendMode m, int p, ScaledKernel k) : table(t), mode(m), pair(p), scaled(k) {}
  constexpr KernelOverride(KernelTable t, BlendMode m, int p, RotatedKernel k) : table(t), mode(m), pair(p), rotated(k) {}
};

// Each tier's overrides, declared as one array in its file; empty where the build or the
// processor has no such tier. A tier's installed table holds its own overrides over those of
// the tiers below it (blitter.cpp installs them once per tier).
std::span<const KernelOverride> sse2_overrides();
std::span<const KernelOverride> avx2_overrides();
std::span<const KernelOverride> avx512_overrides();
std::span<const KernelOverride> tier_overrides(SimdTier tier);

// The vector kernel of one table entry installed at a tier, or null when the entry keeps its
// template kernel.
ScaledKernel scaled_override(KernelTable table, int mode, int pair, SimdTier tier);
RotatedKernel rotated_override(KernelTable table, int mode, int pair, SimdTier tier);

}  // namespace vorane::graphics::detail
