// Scan conversion of one triangle. Edges are 16.16 x positions stepped per row; every other
// value is an integer carried down the right edge and stepped leftward along each row by a
// constant gradient, so a row or pixel skipped by the clip is one wrapping multiply-add away:
// the pixels do not depend on where a band or the clip cuts the triangle. Spans cover columns
// floor(xl) .. floor(xr) − 1, drawn right to left; a pixel is written only where the depth
// buffer holds a smaller value.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "p3d/p3d.h"

namespace vorane::p3d {
namespace {

// max(a − b, 0) in each of four bytes.
inline std::uint32_t subtract_saturated(std::uint32_t a, std::uint32_t b) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm_subs_epu8(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)))));
#else
  std::uint32_t r = 0;
  for (int i = 0; i < 32; i += 8) {
    const std::uint32_t x = a >> i & 0xFF, y = b >> i & 0xFF;
    r |= (x > y ? x - y : 0) << i;
  }
  return r;
#endif
}

std::uint8_t clamp_byte(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
std::int32_t shade(std::uint8_t c) { return c * 240 + 2048; }

// Per-row step of a value going from a to b over `rows` rows.
std::int32_t row_step(std::int32_t a, std::int32_t b, std::int64_t rows) {
  return rows > 0 ? truncate_to_int32(static_cast<double>(std::int64_t{b} - a) / static_cast<double>(rows)) : 0;
}

Edge make_edge(std::int32_t x0, std::int32_t x1, std::int64_t rows) {
  return {to_fixed(x0),
          rows > 0 ? truncate_to_int32(static_cast<double>(std::int64_t{x1} - x0) * 65536.0 / static_cast<double>(rows)) : 0};
}

enum class Kind { flat, smooth, textured_face, textured_vertex };

Kind kind_of(std::uint8_t type) {
  switch (type) {
    case 0: case 2: return Kind::flat;
    case 1: case 3: return Kind::smooth;
    case 4: return Kind::textured_face;
    default: return Kind::textured_vertex;
  }
}

// The pixel loop of one row, values already at the rightmost drawn column `x`. Values live in
// scalars: 0 depth, c1–c3 colour or k, uz, vz, q the perspective interpolants.
template <int B, Kind K, bool Add>
void span(const TriangleSetup& s, std::uint8_t* row, std::int32_t* depth_row, std::int32_t x, std::int32_t left,
          const Values& at) {
  constexpr bool textured = K == Kind::textured_face || K == Kind::textured_vertex;
  constexpr bool shaded = K == Kind::smooth || K == Kind::textured_vertex;
  const Values& g = s.gradient;
  std::int32_t z = at[0], c1 = at[1], c2 = at[2], c3 = at[3], uz = at[4], vz = at[5], q = at[6];
  const Plane* t = s.texture;
  const std::uint8_t* texture_top = textured ? t->row(0) : nullptr;  // image row 0; rows go down by pitch
  const std::ptrdiff_t texture_pitch = textured ? t->pitch : 0;
  const std::uint32_t texture_width = textured ? static_cast<std::uint32_t>(t->width) : 0;
  const std::uint32_t texture_height = textured ? static_cast<std::uint32_t>(t->height) : 0;
  std::uint8_t* out = row + static_cast<std::ptrdiff_t>(x) * B;
  for (; x >= left; --x, out -= B) {
    if (depth_row[x] < z) {
      depth_row[x] = z;
      std::uint8_t px[4];
      if constexpr (K == Kind::flat) {
        px[0] = s.flat[0], px[1] = s.flat[1], px[2] = s.flat[2], px[3] = 255;
      } else if constexpr (K == Kind::smooth) {
        px[0] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c1) >> 8);
        px[1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c2) >> 8);
        px[2] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c3) >> 8);
        px[3] = 255;
      } else {
        const double per_q = 65536.0 / static_cast<double>(q);  // one division for both
        const std::uint32_t u = static_cast<std::uint32_t>(truncate_to_int32(static_cast<double>(uz) * per_q));
        const std::uint32_t v = static_cast<std::uint32_t>(truncate_to_int32(static_cast<double>(vz) * per_q));
        const std::uint32_t column = ((u & 0xFFFF) * texture_width) >> 16;
        const std::uint32_t image_row = ((v & 0xFFFF) * texture_height) >> 16;
        const std::uint8_t* texel =
            texture_top - static_cast<std::ptrdiff_t>(image_row) * texture_pitch + static_cast<std::ptrdiff_t>(column) * B;
        // clamp(texel − k) per colour byte is a saturating byte subtraction; k's alpha lane is 0,
        // so the alpha byte is the texel's.
        std::uint32_t texel_bits = 0;
        std::memcpy(&texel_bits, texel, B);
        std::uint32_t k;
        if constexpr (shaded)
          k = (static_cast<std::uint32_t>(c1) >> 8 & 0xFF) | (static_cast<std::uint32_t>(c2) & 0xFF00) |
              (static_cast<std::uint32_t>(c3) << 8 & 0xFF0000);
        else
          k = s.flat_k;
        const std::uint32_t lit = subtract_saturated(texel_bits, k);
        std::memcpy(px, &lit, 4);
      }
#pragma GCC unroll 4
      for (int b = 0; b < B; ++b) out[b] = Add ? static_cast<std::uint8_t>(std::min(255, out[b] + px[b])) : px[b];
    }
    // Only the values this kind reads are stepped; the others are never looked at.
    z = wrap_add(z, g[0]);
    if constexpr (shaded) c1 = wrap_add(c1, g[1]), c2 = wrap_add(c2, g[2]), c3 = wrap_add(c3, g[3]);
    if constexpr (textured) uz = wrap_add(uz, g[4]), vz = wrap_add(vz, g[5]), q = wrap_add(q, g[6]);
  }
}

// Rows [y0, y1) of one part of the triangle: `left` and `right` at row y0, values at row y0.
template <int B, Kind K, bool Add>
void part(const TriangleSetup& s, Plane& target, std::int32_t* depth, const Rect& clip, std::int32_t y0, std::int32_t y1,
          Edge left, Edge right, Values v, const Values& step) {
  const std::int64_t first = std::max<std::int64_t>(y0, clip.top), end = std::min<std::int64_t>(y1, clip.bottom);
  if (first >= end) return;
  const std::int64_t skipped = first - y0;
  left.x = wrap_add(left.x, wrap_mul(left.step, skipped));
  right.x = wrap_add(right.x, wrap_mul(right.step, skipped));
  for (int i = 0; i < kValues; ++i) v[i] = wrap_add(v[i], wrap_mul(step[i], skipped));
  for (std::int64_t y = first; y < end; ++y) {
    // Arithmetic shifts: floor of the 16.16 positions.
    const std::int32_t from = std::max(left.x >> 16, clip.left);
    const std::int32_t last = (right.x >> 16) - 1;
    const std::int32_t to = std::min(last, clip.right - 1);
    if (from <= to) {
      Values at = v;
      const std::int64_t clipped = std::int64_t{last} - to;
      if (clipped > 0)
        for (int i = 0; i < kValues; ++i) at[i] = wrap_add(at[i], wrap_mul(s.gradient[i], clipped));
      span<B, K, Add>(s, target.row(static_cast<std::int32_t>(y)), depth + y * target.width, to, from, at);
    }
    left.x = wrap_add(left.x, left.step);
    right.x = wrap_add(right.x, right.step);
    for (int i = 0; i < kValues; ++i) v[i] = wrap_add(v[i], step[i]);
  }
}

template <int B, Kind K, bool Add>
void draw_as(const TriangleSetup& s, Plane& target, std::int32_t* depth, const Rect& clip) {
  const std::int64_t upper_rows = std::int64_t{s.middle} - s.top;
  // The long edge continues into the lower part where the upper part left it.
  Edge long_lower = s.long_edge;
  long_lower.x = wrap_add(long_lower.x, wrap_mul(long_lower.step, upper_rows));
  if (s.long_on_right) {
    part<B, K, Add>(s, target, depth, clip, s.top, s.middle, s.upper_edge, s.long_edge, s.upper_start, s.upper_step);
    part<B, K, Add>(s, target, depth, clip, s.middle, s.bottom, s.lower_edge, long_lower, s.lower_start, s.lower_step);
  } else {
    part<B, K, Add>(s, target, depth, clip, s.top, s.middle, s.long_edge, s.upper_edge, s.upper_start, s.upper_step);
    part<B, K, Add>(s, target, depth, clip, s.middle, s.bottom, long_lower, s.lower_edge, s.lower_start, s.lower_step);
  }
}

template <int B>
void draw_bytes(const TriangleSetup& s, Plane& target, std::int32_t* depth, const Rect& clip) {
  switch (s.type) {
    case 0: draw_as<B, Kind::flat, false>(s, target, depth, clip); break;
    case 1: draw_as<B, Kind::smooth, false>(s, target, depth, clip); break;
    case 2: draw_as<B, Kind::flat, true>(s, target, depth, clip); break;
    case 3: draw_as<B, Kind::smooth, true>(s, target, depth, clip); break;
    case 4: draw_as<B, Kind::textured_face, false>(s, target, depth, clip); break;
    default: draw_as<B, Kind::textured_vertex, false>(s, target, depth, clip); break;
  }
}

}  // namespace

bool set_up(const Triangle& t, const std::vector<ScreenVertex>& vertices, const Plane* texture, int target_bpp,
            TriangleSetup& s) {
  if (t.type >= kTriangleTypes) return false;
  const Kind kind = kind_of(t.type);
  const bool textured = kind == Kind::textured_face || kind == Kind::textured_vertex;
  if (textured && (!texture || texture->bpp != target_bpp)) return false;

  // Order the corners by row, keeping the list's order among equal rows.
  std::array<int, 3> o{0, 1, 2};
  const auto row_of = [&](int k) { return vertices[t.vertex[k]].y; };
  if (row_of(o[1]) < row_of(o[0])) std::swap(o[0], o[1]);
  if (row_of(o[2]) < row_of(o[1])) std::swap(o[1], o[2]);
  if (row_of(o[1]) < row_of(o[0])) std::swap(o[0], o[1]);
  const ScreenVertex& top = vertices[t.vertex[o[0]]];
  const ScreenVertex& mid = vertices[t.vertex[o[1]]];
  const ScreenVertex& bot = vertices[t.vertex[o[2]]];
  if (top.y == bot.y) return false;
  const std::int64_t all_rows = std::int64_t{bot.y} - top.y, upper_rows = std::int64_t{mid.y} - top.y,
                     lower_rows = std::int64_t{bot.y} - mid.y;
  // Where the long edge passes the middle row, relative to the middle vertex (single precision).
  const float u = static_cast<float>(upper_rows) / static_cast<float>(all_rows);
  const float w = static_cast<float>(top.x) + static_cast<float>(std::int64_t{bot.x} - top.x) * u -
                  static_cast<float>(mid.x);
  if (std::fabs(w) < 1.0f) return false;

  s.type = t.type;
  s.top = top.y, s.middle = mid.y, s.bottom = bot.y;
  s.long_on_right = w > 0;
  s.long_edge = make_edge(top.x, bot.x, all_rows);
  s.upper_edge = make_edge(top.x, mid.x, upper_rows);
  s.lower_edge = make_edge(mid.x, bot.x, lower_rows);
  s.texture = textured ? texture : nullptr;

  // The corners' values in the order top, middle, bottom.
  std::array<Values, 3> value{};
  for (int k = 0; k < 3; ++k) {
    const int c = o[k];
    const ScreenVertex& sv = vertices[t.vertex[c]];
    Values& v = value[k];
    v[0] = sv.depth;
    for (int b = 0; b < 3; ++b) {
      const std::int32_t colour = static_cast<std::int32_t>((t.colour >> (8 * b)) & 0xFF);
      if (kind == Kind::smooth) v[1 + b] = shade(clamp_byte(sv.lit[b] + colour - 255));
      if (kind == Kind::textured_vertex) v[1 + b] = shade(clamp_byte(255 - sv.lit[b] - colour));
    }
    if (textured) {
      const double inverse_z = sv.inverse_z;
      v[4] = truncate_to_int32(static_cast<double>(t.u[c]) * inverse_z / 16.0);
      v[5] = truncate_to_int32(static_cast<double>(t.v[c]) * inverse_z / 16.0);
      v[6] = truncate_to_int32(inverse_z * 4096.0);
    }
  }
  for (int i = 0; i < kValues; ++i) {
    const std::int32_t vt = value[0][i], vm = value[1][i], vb = value[2][i];
    const double on_long = static_cast<double>(vt) + static_cast<double>(std::int64_t{vb} - vt) * static_cast<double>(u);
    s.gradient[i] = truncate_to_int32(-(on_long - static_cast<double>(vm)) / static_cast<double>(w));
    s.upper_start[i] = vt;
    if (s.long_on_right) {
      s.upper_step[i] = s.lower_step[i] = row_step(vt, vb, all_rows);
      s.lower_start[i] = wrap_add(vt, wrap_mul(s.upper_step[i], upper_rows));
    } else {
      s.upper_step[i] = row_step(vt, vm, upper_rows);
      s.lower_start[i] = vm;
      s.lower_step[i] = row_step(vm, vb, lower_rows);
    }
  }
  // Flat bytes (alpha 255), or the constant k of a face-lit textured triangle.
  s.flat = {255, 255, 255, 255};
  for (int b = 0; b < 3; ++b) {
    const std::int32_t colour = static_cast<std::int32_t>((t.colour >> (8 * b)) & 0xFF);
    if (kind == Kind::flat) s.flat[b] = clamp_byte(t.lit[b] + colour - 255);
    if (kind == Kind::textured_face) s.flat[b] = clamp_byte(255 - t.lit[b] - colour);
  }
  s.flat_k = static_cast<std::uint32_t>(s.flat[0] | s.flat[1] << 8 | s.flat[2] << 16);
  return true;
}

void draw(const TriangleSetup& s, Plane& target, std::int32_t* depth, const Rect& clip) {
  switch (target.bpp) {
    case 8: draw_bytes<1>(s, target, depth, clip); break;
    case 16: draw_bytes<2>(s, target, depth, clip); break;
    case 24: draw_bytes<3>(s, target, depth, clip); break;
    case 32: draw_bytes<4>(s, target, depth, clip); break;
    default: break;
  }
}

}  // namespace vorane::p3d
