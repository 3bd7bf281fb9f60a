/*
 * Draws the reference image and depth for a scene's triangles. render sorts a copy of the triangle
 * list stably by key, drops types above 6 and textured triangles with no texture or a different
 * pixel depth, then passes each one to draw_triangle. draw_triangle gives every corner seven
 * values (depth, three colour channels, u·q, v·q and q). It sorts the corners by row and finds a
 * per-pixel gradient from the long edge at the middle row. It then walks rows downward with 16.16
 * edge positions, and walks pixels leftward from the right edge, keeping the larger depth.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vorane::p3d::reference {
namespace {

using I64 = std::int64_t;

// Keeps the low 32 bits, as the engine's wrapping arithmetic does.
std::int32_t low32(I64 v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

// NaN and values beyond the 32-bit range give INT32_MIN, instead of the undefined result of a
// plain cast.
std::int32_t trunc32(double v) {
  if (std::isnan(v) || v >= 2147483648.0 || v <= -2147483649.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

std::uint8_t clamp255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// value[0] is depth, 1–3 are colour channels, 4 and 5 are u·q and v·q, and 6 is q.
struct Corner {
  std::int32_t x, y;
  std::int32_t value[7];
};

void draw_triangle(const Triangle& t, const std::vector<ScreenVertex>& vertices, Plane& target, std::int32_t* depth,
                   const Plane* texture) {
  // Types 1 and 3 shade per corner, 2 and 3 add to the target, 4 and above are textured, and 5 and
  // 6 subtract a per-corner amount from the texel.
  const bool smooth = t.type == 1 || t.type == 3;
  const bool textured = t.type >= 4;
  const bool vertex_k = t.type == 5 || t.type == 6;
  const bool adds = t.type == 2 || t.type == 3;
  const int bytes = target.bpp / 8;
  Corner c[3];
  for (int k = 0; k < 3; ++k) {
    const ScreenVertex& v = vertices[t.vertex[k]];
    c[k].x = v.x;
    c[k].y = v.y;
    for (int i = 0; i < 7; ++i) c[k].value[i] = 0;
    c[k].value[0] = v.depth;
    for (int b = 0; b < 3; ++b) {
      const int colour = static_cast<int>((t.colour >> (8 * b)) & 0xFF);
      // Stored in 8.8 form with a margin: 255 gives 255 × 240 + 2048 = 63248, whose high byte is
      // 247, and 0 gives 8.
      if (smooth) c[k].value[1 + b] = clamp255(v.lit[b] + colour - 255) * 240 + 2048;
      if (vertex_k) c[k].value[1 + b] = clamp255(255 - v.lit[b] - colour) * 240 + 2048;
    }
    if (textured) {
      // At the pixel, u·q / 16 times 65536 / (q · 4096) gives back u in 16.16.
      c[k].value[4] = trunc32(double(t.u[k]) * double(v.inverse_z) / 16.0);
      c[k].value[5] = trunc32(double(t.v[k]) * double(v.inverse_z) / 16.0);
      c[k].value[6] = trunc32(double(v.inverse_z) * 4096.0);
    }
  }
  // Bubble the corners into row order; equal rows keep their order.
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < 2; ++k)
      if (c[k + 1].y < c[k].y) std::swap(c[k], c[k + 1]);
  const Corner &top = c[0], &mid = c[1], &bot = c[2];
  // A triangle with no height draws nothing.
  if (top.y == bot.y) return;
  // u is how far down the long edge the middle row lies. w is the long edge's x there minus mid.x.
  // For top (0,0), mid (0,5) and bot (10,10), u = 0.5 and w = 5, so the long edge is on the right.
  const float u = float(I64(mid.y) - top.y) / float(I64(bot.y) - top.y);
  const float w = float(top.x) + float(I64(bot.x) - top.x) * u - float(mid.x);
  if (std::fabs(w) < 1.0f) return;
  // Walking every row and pixel is only practical for scenes of test size.
  if (I64(bot.y) - top.y > (1 << 20)) throw std::runtime_error("triangle too tall for the reference");
  const bool long_right = w > 0;

  auto x_step = [](const Corner& a, const Corner& b) {
    return b.y == a.y ? 0 : trunc32(double(I64(b.x) - a.x) * 65536.0 / double(I64(b.y) - a.y));
  };
  auto v_step = [](const Corner& a, const Corner& b, int i) {
    return b.y == a.y ? 0 : trunc32(double(I64(b.value[i]) - a.value[i]) / double(I64(b.y) - a.y));
  };
  std::int32_t gradient[7];
  for (int i = 0; i < 7; ++i) {
    const double on_long = double(top.value[i]) + double(I64(bot.value[i]) - top.value[i]) * double(u);
    // The change per pixel when moving left, from the value difference across w. The sign works
    // for either side.
    gradient[i] = trunc32(-(on_long - double(mid.value[i])) / double(w));
  }

  // Alpha stays 255. Types 0 and 2 use the lit colour, and type 4 uses the amount to subtract.
  std::uint8_t flat[4] = {255, 255, 255, 255};
  for (int b = 0; b < 3; ++b) {
    const int colour = static_cast<int>((t.colour >> (8 * b)) & 0xFF);
    if (t.type == 0 || t.type == 2) flat[b] = clamp255(t.lit[b] + colour - 255);
    if (t.type == 4) flat[b] = clamp255(255 - t.lit[b] - colour);
  }

  const graphics::Rect clip = target.clip();
  I64 long_x = I64(top.x) * 65536, short_x = long_x;
  const I64 long_step = x_step(top, bot);
  std::int32_t right[7];
  for (int i = 0; i < 7; ++i) right[i] = top.value[i];
  for (I64 y = top.y; y < bot.y; ++y) {
    const bool lower = y >= mid.y;
    // The short edge restarts exactly at mid. When that edge is the right one, its values restart
    // there too.
    if (y == mid.y) {
      short_x = I64(mid.x) * 65536;
      if (!long_right)
        for (int i = 0; i < 7; ++i) right[i] = mid.value[i];
    }
    const std::int32_t xl = low32(long_right ? short_x : long_x), xr = low32(long_right ? long_x : short_x);
    // Rows outside the clip are not drawn, but every edge is still stepped.
    if (y >= clip.top && y < clip.bottom) {
      std::int32_t v[7];
      for (int i = 0; i < 7; ++i) v[i] = right[i];
      if ((xr >> 16) - I64(clip.right) > (1 << 20)) throw std::runtime_error("span too wide for the reference");
      // Covers columns xl >> 16 up to, but not including, xr >> 16. For xl = 2.0 and xr = 5.0,
      // that is x = 4, 3 and 2.
      for (I64 x = I64(xr >> 16) - 1; x >= (xl >> 16); --x) {
        if (x < clip.left) break;
        // Pixels right of the clip are not written, but they still step the values, so the first
        // visible pixel matches a walk from the edge.
        if (x < clip.right) {
          std::int32_t& d = depth[y * target.width + x];
          // Only a strictly larger depth wins. Depth is stored even when colour is added.
          if (d < v[0]) {
            d = v[0];
            std::uint8_t* out = target.row(static_cast<std::int32_t>(y)) + x * bytes;
            std::uint8_t px[4];
            if (textured) {
              const double per_q = 65536.0 / double(v[6]);
              const std::int32_t uu = trunc32(double(v[4]) * per_q);
              const std::int32_t vv = trunc32(double(v[5]) * per_q);
              // Only the fraction of u is kept, so textures repeat. For u = 0.5 (32768) on a
              // 16-wide texture, the column is 8.
              const std::uint32_t col = ((std::uint32_t(uu) & 0xFFFF) * std::uint32_t(texture->width)) >> 16;
              const std::uint32_t row = ((std::uint32_t(vv) & 0xFFFF) * std::uint32_t(texture->height)) >> 16;
              const std::uint8_t* texel = texture->row(static_cast<std::int32_t>(row)) + col * bytes;
              for (int b = 0; b < bytes; ++b) {
                // The alpha byte comes from the texel unchanged. Other channels lose k, clamped at
                // 0.
                const int k = b == 3 ? 0 : vertex_k ? int((std::uint32_t(v[1 + b]) >> 8) & 0xFF) : flat[b];
                px[b] = b == 3 ? texel[3] : clamp255(texel[b] - k);
              }
            } else {
              for (int b = 0; b < bytes; ++b)
                px[b] = smooth && b < 3 ? std::uint8_t((std::uint32_t(v[1 + b]) >> 8) & 0xFF) : smooth ? 255 : flat[b];
            }
            // Additive types saturate at 255.
            for (int b = 0; b < bytes; ++b) out[b] = adds ? clamp255(out[b] + px[b]) : px[b];
          }
        }
        for (int i = 0; i < 7; ++i) v[i] = low32(I64(v[i]) + gradient[i]);
      }
    }
    // One row down: every edge and the right edge's values.
    long_x += long_step;
    // The short edge runs top-to-mid above the middle row and mid-to-bottom from it on.
    short_x += lower ? x_step(mid, bot) : x_step(top, mid);
    for (int i = 0; i < 7; ++i) {
      // The right edge is the long edge when the long edge is on the right, and the short edge
      // otherwise.
      const std::int32_t step = long_right ? v_step(top, bot, i) : lower ? v_step(mid, bot, i) : v_step(top, mid, i);
      right[i] = low32(I64(right[i]) + step);
    }
  }
}

}  // namespace

// The scene is taken by value, so sorting leaves the caller's triangle order alone. Equal keys
// draw in list order.
void render(Scene scene, Plane& target, std::int32_t* depth, const std::function<const Plane*(std::uint32_t)>& texture) {
  std::stable_sort(scene.triangles.begin(), scene.triangles.end(),
                   [](const Triangle& a, const Triangle& b) { return a.key < b.key; });
  for (const Triangle& t : scene.triangles) {
    if (t.type > 6) continue;
    const Plane* tex = nullptr;
    if (t.type >= 4) {
      tex = texture(t.texture);
      // The texture must exist and share the target's pixel depth, or the triangle is skipped.
      if (!tex || tex->bpp != target.bpp) continue;
    }
    draw_triangle(t, scene.vertices, target, depth, tex);
  }
}

}  // namespace vorane::p3d::reference
