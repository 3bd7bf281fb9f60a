// The fill's AVX2 runs, 32 bytes at a time (fill_runs_vector.h). Everything after the target
// pragma is compiled for AVX2 and has internal linkage.
#include "graphics/fill_runs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "graphics/vector_avx2.h"
#include "graphics/fill_runs_vector.h"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace vorane::graphics::detail {
const FillRuns* avx2_fill_runs() { return __builtin_cpu_supports("avx2") ? &VectorFillRuns<V256>::kRuns : nullptr; }
}  // namespace vorane::graphics::detail
#else
namespace vorane::graphics::detail {
const FillRuns* avx2_fill_runs() { return nullptr; }
}  // namespace vorane::graphics::detail
#endif
