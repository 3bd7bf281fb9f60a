// The fill's AVX-512 runs, 64 bytes at a time (fill_runs_vector.h). Everything after the target
// pragma is compiled for AVX-512 and has internal linkage.
#include "graphics/fill_runs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
// GCC 12's AVX-512 headers make their "undefined" vectors by self-initialisation, which the
// uninitialised-use warnings report at every unmasked intrinsic.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "graphics/vector_avx512.h"
#include "graphics/fill_runs_vector.h"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace vorane::graphics::detail {
const FillRuns* avx512_fill_runs() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? &VectorFillRuns<V512>::kRuns : nullptr;
}
}  // namespace vorane::graphics::detail
#else
namespace vorane::graphics::detail {
const FillRuns* avx512_fill_runs() { return nullptr; }
}  // namespace vorane::graphics::detail
#endif
