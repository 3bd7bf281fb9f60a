// The fill's SSE2 runs, 16 bytes at a time (fill_runs_vector.h).
#include "graphics/fill_runs.h"

#if defined(__SSE2__)
#include "graphics/vector_sse2.h"
#include "graphics/fill_runs_vector.h"

namespace vorane::graphics::detail {
const FillRuns* sse2_fill_runs() { return &VectorFillRuns<V128>::kRuns; }
}  // namespace vorane::graphics::detail
#else
namespace vorane::graphics::detail {
const FillRuns* sse2_fill_runs() { return nullptr; }
}  // namespace vorane::graphics::detail
#endif
