// Brackets code compiled for one SIMD tier: VORANE_TARGET_BEGIN("avx2") … VORANE_TARGET_END
// compiles every function between them for that target (GCC's target pragma, clang's
// attribute push). Headers that others share must be included before the region.
//
// Inside a region, the uninitialised-use warnings are off: GCC 12's AVX-512 headers make their
// "undefined" vectors by self-initialisation, which those warnings report at every unmasked
// intrinsic.
#pragma once

#define VORANE_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define VORANE_TARGET_BEGIN(features) VORANE_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define VORANE_TARGET_END VORANE_PRAGMA(clang attribute pop)
#else
#define VORANE_TARGET_BEGIN(features)                                                                   \
  VORANE_PRAGMA(GCC push_options)                                                                       \
  VORANE_PRAGMA(GCC target(features))                                                                   \
  VORANE_PRAGMA(GCC diagnostic push)                                                                    \
  VORANE_PRAGMA(GCC diagnostic ignored "-Wmaybe-uninitialized")                                        \
  VORANE_PRAGMA(GCC diagnostic ignored "-Wuninitialized")
#define VORANE_TARGET_END     \
  VORANE_PRAGMA(GCC diagnostic pop) \
  VORANE_PRAGMA(GCC pop_options)
#endif
