// fire: one step of flames rising. Rows are visited from the second to the last, each pixel
// left to right: it draws d = rand() mod 3 − 1 (0 when x + d leaves the row) and writes its
// decayed value one row up at x + d. A row is always read before the row below writes into
// it, so the step runs on one thread in that order. Decay: indices lose 2 (0 at or below 1),
// colour channels 1 (not below 0); 5-5-5 pixels keep bit 15, 32-bit pixels decay all four bytes.
#include <cstring>

#include "effects/effects.h"
#include "effects/state.h"

namespace vorane::effects {
namespace {

template <int B>
inline void decay(std::uint8_t* out, const std::uint8_t* in) {
  if constexpr (B == 1) {
    out[0] = static_cast<std::uint8_t>(in[0] <= 1 ? 0 : in[0] - 2);
  } else if constexpr (B == 2) {
    const int v = in[0] | in[1] << 8;
    int o = v & 0x8000;
    for (int shift = 0; shift < 15; shift += 5) {
      const int c = (v >> shift) & 31;
      o |= (c ? c - 1 : 0) << shift;
    }
    out[0] = static_cast<std::uint8_t>(o), out[1] = static_cast<std::uint8_t>(o >> 8);
  } else {
    // Every byte at once: 1 off each non-zero byte (its top bit after adding 0x7F to its low bits).
    std::uint32_t v = 0;
    std::memcpy(&v, in, B);
    const std::uint32_t nonzero = (v | ((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu)) & 0x80808080u;
    v -= nonzero >> 7;
    std::memcpy(out, &v, B);
  }
}

template <int B>
void burn(Plane& p, const Rect& r) {
  std::uint32_t s = detail::state().rand_state;  // one draw per pixel
  for (std::int32_t y = r.top + 1; y < r.bottom; ++y) {
    const std::uint8_t* in = p.row(y);
    std::uint8_t* up = p.row(y - 1);
    for (std::int32_t x = r.left; x < r.right; ++x) {
      const int d = detail::crt_step(s) % 3 - 1;
      const std::int32_t to = (x + d < r.left || x + d >= r.right) ? x : x + d;
      decay<B>(up + static_cast<std::ptrdiff_t>(to) * B, in + static_cast<std::ptrdiff_t>(x) * B);
    }
  }
  detail::state().rand_state = s;
}

}  // namespace

std::uint32_t bi_fire(vm::Args args) {
  Plane* p = filter_plane(args.i(0));
  if (!p) return 0;
  Rect r;
  if (!clipped_rect(*p, args.u(1), r) || r.bottom - r.top < 2) return 0;
  switch (p->bpp) {
    case 8: burn<1>(*p, r); break;
    case 16: burn<2>(*p, r); break;
    case 24: burn<3>(*p, r); break;
    default: burn<4>(*p, r); break;
  }
  return 1;
}

}  // namespace vorane::effects
