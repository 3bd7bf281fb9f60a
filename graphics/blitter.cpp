// The scalar blitter, the choice of the SIMD tier and the process-wide blitter. The tier is
// the processor's best (SSE2 on every x86-64, AVX2 and AVX-512 where the processor reports
// them), lowered by VORANE_DISABLE_SIMD (a comma list such as "avx512" or "avx2,sse2") so
// tests and users can run every lower tier; it is fixed the first time anything asks.
#include <array>
#include <cstdlib>
#include <cstring>

#include "graphics/blitter_tiers.h"
#include "graphics/simd.h"

namespace vorane::graphics {

SimdTier processor_tier() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
    return SimdTier::avx512;
  if (__builtin_cpu_supports("avx2")) return SimdTier::avx2;
  if (__builtin_cpu_supports("sse2")) return SimdTier::sse2;
#endif
  return SimdTier::scalar;
}

SimdTier tier_without(const char* disabled, SimdTier best) {
  if (!disabled) return best;
  SimdTier tier = best;
  const char* p = disabled;
  while (*p) {
    const char* end = std::strchr(p, ',');
    const std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    auto is = [&](const char* name) { return n == std::strlen(name) && std::strncmp(p, name, n) == 0; };
    if (is("sse2")) tier = SimdTier::scalar;
    else if (is("avx2") && tier > SimdTier::sse2) tier = SimdTier::sse2;
    else if (is("avx512") && tier > SimdTier::avx2) tier = SimdTier::avx2;
    p += n;
    if (*p == ',') ++p;
  }
  return tier;
}

SimdTier simd_tier() {
  static const SimdTier tier = tier_without(std::getenv("VORANE_DISABLE_SIMD"), processor_tier());
  return tier;
}

const Blitter* blitter_for(SimdTier tier) {
  static const detail::TierBlitter<detail::ScalarRows> scalar("scalar");
  if (tier > processor_tier()) return nullptr;
  switch (tier) {
    case SimdTier::avx512:
    case SimdTier::avx2: return detail::avx2_blitter();
    case SimdTier::sse2: return detail::sse2_blitter();
    default: return &scalar;
  }
}

const Blitter& blitter() {
  static const Blitter* const instance = [] {
    for (SimdTier t = simd_tier();; t = static_cast<SimdTier>(static_cast<int>(t) - 1))
      if (const Blitter* b = blitter_for(t); b || t == SimdTier::scalar) return b;
  }();
  return *instance;
}

namespace detail {

std::span<const KernelOverride> tier_overrides(SimdTier tier) {
  switch (tier) {
    case SimdTier::sse2: return sse2_overrides();
    case SimdTier::avx2: return avx2_overrides();
    case SimdTier::avx512: return avx512_overrides();
    default: return {};
  }
}

namespace {

// The override of every table entry at one tier: the tiers from SSE2 up to it installed in
// turn, a higher tier's entry replacing a lower one's. Built once, read-only afterwards.
struct InstalledOverrides {
  static constexpr int kEntries = kKernelModes * kFormatPairs;
  std::array<std::array<ScaledKernel, kEntries>, 3> scaled{};    // scaled, same_size_mmx, same_size_plain
  std::array<std::array<RotatedKernel, kEntries>, 2> rotated{};  // rotated, filtered

  explicit InstalledOverrides(SimdTier tier) {
    for (int t = static_cast<int>(SimdTier::sse2); t <= static_cast<int>(tier); ++t)
      for (const KernelOverride& o : tier_overrides(static_cast<SimdTier>(t))) {
        const int entry = static_cast<int>(o.mode) * kFormatPairs + o.pair;
        const int table = static_cast<int>(o.table);
        if (is_rotated_table(o.table)) rotated[table - static_cast<int>(KernelTable::rotated)][entry] = o.rotated;
        else scaled[table][entry] = o.scaled;
      }
  }
};

const InstalledOverrides& installed(SimdTier tier) {
  static const InstalledOverrides tiers[] = {InstalledOverrides(SimdTier::scalar), InstalledOverrides(SimdTier::sse2),
                                             InstalledOverrides(SimdTier::avx2), InstalledOverrides(SimdTier::avx512)};
  return tiers[static_cast<int>(tier)];
}

bool in_tables(int mode, int pair) { return mode >= 0 && mode < kKernelModes && pair >= 0 && pair < kFormatPairs; }

}  // namespace

ScaledKernel scaled_override(KernelTable table, int mode, int pair, SimdTier tier) {
  if (!in_tables(mode, pair) || is_rotated_table(table)) return nullptr;
  return installed(tier).scaled[static_cast<int>(table)][mode * kFormatPairs + pair];
}

RotatedKernel rotated_override(KernelTable table, int mode, int pair, SimdTier tier) {
  if (!in_tables(mode, pair) || !is_rotated_table(table)) return nullptr;
  return installed(tier).rotated[static_cast<int>(table) - static_cast<int>(KernelTable::rotated)][mode * kFormatPairs + pair];
}

}  // namespace detail
}  // namespace vorane::graphics
