// smooth's row job, shared by its portable and SSE2 code (smooth.cpp) and its AVX2 code
// (smooth_avx2.cpp). Internal to effects/.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/effects.h"
#include "graphics/kernels.h"

namespace vorane::effects::detail {

// One destination column's (or row's) two source columns and its weight.
struct Tap {
  std::int32_t near, far;  // the sample's column (or row) and its neighbour's
  int fraction;            // top 8 fraction bits
};

struct SmoothJob {
  Plane& destination;
  const graphics::detail::SourcePixels& pixels;
  std::int32_t dx, dy;  // destination of the first kept pixel
  std::vector<Tap> columns, rows;
  Key key;
  bool sse2, avx2;  // the SSE2 and AVX2 paths run
};

// 32 → 32 without a key, rows [first, end) of the job, over 256-bit vectors. The same
// arithmetic as the SSE2 rows, so the same bytes.
void smooth_rows_32_avx2(const SmoothJob& job, int first, int end);

}  // namespace vorane::effects::detail
