// Pixels as channels for the filters that mix several source pixels: a pair of 32-bit planes
// has four byte channels, an 8-bit pair one (the index), 24-bit pairs and 24/32 mixes three
// (a fourth destination byte is left alone), and 5-5-5 pixels three 5-bit components (bit 15
// of a result is 0). Internal to effects/.
#pragma once

#include <cstdint>

namespace vorane::effects::detail {

template <int SB, int DB>
struct Channels {
  static constexpr int kCount = SB == 2 ? 3 : SB == 1 ? 1 : (SB == 4 && DB == 4) ? 4 : 3;
  static void load(const std::uint8_t* p, int* c) {
    if constexpr (SB == 2) {
      const int v = p[0] | p[1] << 8;
      c[0] = v & 31, c[1] = (v >> 5) & 31, c[2] = (v >> 10) & 31;
    } else {
      for (int k = 0; k < kCount; ++k) c[k] = p[k];
    }
  }
  static void store(std::uint8_t* p, const int* c) {
    if constexpr (DB == 2) {
      const int v = (c[0] & 31) | (c[1] & 31) << 5 | (c[2] & 31) << 10;
      p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
    } else {
      for (int k = 0; k < kCount; ++k) p[k] = static_cast<std::uint8_t>(c[k]);
    }
  }
};

// Calls body.template operator()<SB, DB>() for the pairs the mixing filters take (equal depths
// of 8, 16, 24 or 32 bits, or 24/32 mixes); false for any other pair.
template <class Body>
bool with_mixing_pair(int source_bpp, int destination_bpp, Body&& body) {
  switch (source_bpp * 100 + destination_bpp) {
    case 808: body.template operator()<1, 1>(); return true;
    case 1616: body.template operator()<2, 2>(); return true;
    case 2424: body.template operator()<3, 3>(); return true;
    case 2432: body.template operator()<3, 4>(); return true;
    case 3224: body.template operator()<4, 3>(); return true;
    case 3232: body.template operator()<4, 4>(); return true;
    default: return false;
  }
}

}  // namespace vorane::effects::detail
