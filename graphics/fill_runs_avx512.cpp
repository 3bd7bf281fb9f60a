// The fill's AVX-512 runs, 64 bytes at a time (fill_runs_vector.h). Everything in the target
// region is compiled for AVX-512 and has internal linkage.
#include "graphics/fill_runs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/simd_target.h"

VORANE_TARGET_BEGIN("avx512f,avx512bw")

#include "graphics/vector_avx512.h"
#include "graphics/fill_runs_vector.h"

VORANE_TARGET_END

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
