// The fill's AVX2 runs, 32 bytes at a time (fill_runs_vector.h). Everything in the target
// region is compiled for AVX2 and has internal linkage.
#include "graphics/fill_runs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/simd_target.h"

VORANE_TARGET_BEGIN("avx2")

#include "graphics/vector_avx2.h"
#include "graphics/fill_runs_vector.h"

VORANE_TARGET_END

namespace vorane::graphics::detail {
const FillRuns* avx2_fill_runs() { return __builtin_cpu_supports("avx2") ? &VectorFillRuns<V256>::kRuns : nullptr; }
}  // namespace vorane::graphics::detail
#else
namespace vorane::graphics::detail {
const FillRuns* avx2_fill_runs() { return nullptr; }
}  // namespace vorane::graphics::detail
#endif
