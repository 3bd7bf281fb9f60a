// The plain versions: every pixel visited in the order the descriptions give, nothing cached.
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "runtime/runtime.h"

namespace vorane::effects::reference {
namespace {

// Returns -1, 0 or 1.
int sgn(long long v) { return (v > 0) - (v < 0); }

// Keys are compared on a 32-bit pixel's low 24 bits only; other depths compare the whole value.
std::uint32_t colour_bits(std::uint32_t v, int bpp) { return bpp == 32 ? v & 0xFFFFFF : v; }

// Channels of a raw pixel: 5-bit components of 16-bit pixels, else bytes.
int channel(std::uint32_t v, int bpp, int c) { return bpp == 16 ? (v >> (5 * c)) & 31 : (v >> (8 * c)) & 255; }

// How many channels a mixing filter works on for a pair; 0 for pairs it does not take.
int mixing_channels(int sbpp, int dbpp) {
  // 8-bit pixels mix one channel, 16 and 24 bits mix three and 32 bits four; 24 to 32 and 32 to 24
  // mix three. smooth and gradation return 1 on 0, mosaic returns 0.
  if (sbpp == dbpp) return sbpp == 8 ? 1 : sbpp == 16 ? 3 : sbpp == 24 ? 3 : 4;
  if ((sbpp == 24 && dbpp == 32) || (sbpp == 32 && dbpp == 24)) return 3;
  return 0;
}

// Writes `n` channels into the destination pixel (other bytes stay; 16-bit bit 15 becomes 0).
void put_channels(Image& dst, int x, int y, const int* c, int n) {
  if (dst.bpp == 16) {
    // A 16-bit destination always gets all three channels, whatever `n` is.
    dst.set(x, y, static_cast<std::uint32_t>((c[0] & 31) | (c[1] & 31) << 5 | (c[2] & 31) << 10));
    return;
  }
  std::uint8_t* p = dst.at(x, y);
  // Only the first `n` bytes change, so a 24-bit source into a 32-bit destination keeps the
  // destination's fourth byte.
  for (int k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(c[k]);
}

// The placement of a source rectangle drawn at (x, y).
bool place(const Image& dst, int x, int y, const Image& src, Rect sr, int& dx, int& dy, int& sx, int& sy, int& w,
           int& h) {
  // 64-bit edges keep x plus a width near INT_MAX from overflowing.
  long long dl = x, dt = y, dr = x + (long long)sr.right - sr.left, db = y + (long long)sr.bottom - sr.top;
  long long sl = sr.left, st = sr.top;
  // Clipping the left or top edge moves the source start by the same amount. For x = -3 with a
  // source from 2 to 10, dl becomes 0 and sl becomes 5.
  if (dl < dst.clip.left) sl += dst.clip.left - dl, dl = dst.clip.left;
  if (dt < dst.clip.top) st += dst.clip.top - dt, dt = dst.clip.top;
  if (dr > dst.clip.right) dr = dst.clip.right;
  if (db > dst.clip.bottom) db = dst.clip.bottom;
  // A source start before the plane shifts the destination start the same way instead.
  if (sl < 0) dl -= sl, sl = 0;
  if (st < 0) dt -= st, st = 0;
  // The width is then cut so the source span stays inside the plane: in the example above, sl 5
  // plus width 5 must not exceed src.width.
  if (sl + (dr - dl) > src.width) dr = dl + (src.width - sl);
  if (st + (db - dt) > src.height) db = dt + (src.height - st);
  // Nothing left to draw returns false, and the callers return 0.
  if (dr <= dl || db <= dt) return false;
  dx = (int)dl, dy = (int)dt, sx = (int)sl, sy = (int)st, w = (int)(dr - dl), h = (int)(db - dt);
  return true;
}

// Intersection of two rectangles; it may come out empty.
Rect cut(Rect a, Rect b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool empty(Rect r) { return r.right <= r.left || r.bottom <= r.top; }

// A 4-connected line walk: each step moves along one axis only, so reaching the end takes c + d
// steps, x moving c times and y d times.
struct Walk {
  long long x, y, c, d, sx, sy, e;
  Walk(long long x0, long long y0, long long x1, long long y1)
      : x(x0), y(y0), c(std::llabs(x1 - x0)), d(std::llabs(y1 - y0)), sx(sgn(x1 - x0)), sy(sgn(y1 - y0)) {
    // The error starts at minus the longer span, so the first move is on the major axis.
    e = c < d ? -d : -c;
  }
  void step() {
    if (c < d) {
      e += 2 * c;
      if (e < 0) y += sy;
      else { x += sx; e -= 2 * (c + d); }
    } else {
      e += 2 * d;
      if (e < 0) x += sx;
      else { y += sy; e -= 2 * (c + d); }
    }
  }
};

}  // namespace

Image Image::of(const Plane& p) {
  Image i;
  i.width = p.width, i.height = p.height, i.bpp = p.bpp, i.pitch = p.pitch, i.clip = p.clip();
  i.bits.assign(p.bits, p.bits + static_cast<std::size_t>(p.pitch) * p.height);
  return i;
}

std::uint32_t Image::get(int x, int y) const {
  std::uint32_t v = 0;
  std::memcpy(&v, at(x, y), bytes());
  return v;
}
void Image::set(int x, int y, std::uint32_t v) { std::memcpy(at(x, y), &v, bytes()); }

int freemap(Image& dst, const long long q[8], const Image& src, Rect sr, long long key) {
  // Mismatched depths return 0 and draw nothing.
  if (dst.bpp != src.bpp) return 0;
  const long long w = (long long)sr.right - sr.left, h = (long long)sr.bottom - sr.top;
  if (w < 1 || h < 1 || sr.left < 0 || sr.right > src.width) return 0;
  // Any corner coordinate beyond ±32767 returns 0 before drawing.
  for (int i = 0; i < 8; ++i)
    if (std::llabs(q[i]) > 32767) return 0;
  // The left edge walks from corner 0 to corner 1 and the right edge from corner 3 to corner 2, so
  // source rows run down both edges together.
  Walk left(q[0], q[1], q[2], q[3]), right(q[6], q[7], q[4], q[5]);
  const long long ll = left.c + left.d, rl = right.c + right.d;
  // `n` is the longer edge's step count and sets the n + 1 spans; `s` is the shorter edge's count.
  const long long n = std::max(ll, rl), s = std::min(ll, rl);
  // `f` spaces the shorter edge's s steps over the n spans, and `r` spaces the h - 1 row advances
  // over them.
  long long f = -n, row = sr.top, r = 1 - h;
  for (long long k = 0; k <= n; ++k) {
    // A row outside the source returns 0, possibly after earlier spans have been drawn.
    if (row < 0 || row >= src.height) return 0;
    const long long dx = right.x - left.x, dy = right.y - left.y;
    const long long m = std::max(std::llabs(dx), std::llabs(dy));
    // Each span is an 8-connected line of m + 1 pixels from the left edge point to the right edge
    // point.
    long long x = left.x, y = left.y, e = -m, col = sr.left, j = -(w - 1);
    for (long long p = 0; p <= m; ++p) {
      if (dst.inside(x, y)) {
        const std::uint32_t pixel = src.get((int)col, (int)row);
        // Keyed pixels are skipped, leaving the destination pixel as it was.
        if (key < 0 || colour_bits(pixel, src.bpp) != key) dst.set((int)x, (int)y, pixel);
      }
      if (std::llabs(dx) >= std::llabs(dy)) {
        x += sgn(dx), e += 2 * std::llabs(dy);
        if (e >= 0) y += sgn(dy), e -= 2 * m;
      } else {
        y += sgn(dy), e += 2 * std::llabs(dx);
        if (e >= 0) x += sgn(dx), e -= 2 * m;
      }
      // The source column advances w - 1 times over m pixels. For w = 3 and m = 4, j runs 2 (step,
      // -6), -2, 2 (step, -6), -2, so the five pixels read columns L, L+1, L+1, L+2, L+2.
      if (m > 0) {
        j += 2 * (w - 1);
        while (j > 0) ++col, j -= 2 * m;
      }
    }
    // Edges of equal length step together; otherwise the longer edge steps on every span and the
    // shorter one s times in n.
    f += 2 * s;
    if (ll == rl) {
      left.step(), right.step();
    } else {
      Walk& shorter = ll < rl ? left : right;
      Walk& longer = ll < rl ? right : left;
      if (f >= 0) shorter.step(), f -= 2 * n;
      longer.step();
    }
    // Rows advance h - 1 times over the n steps, in the same pattern as the columns.
    if (n > 0) {
      r += 2 * h - 2;
      while (r > 0) ++row, r -= 2 * n;
    }
  }
  // Returns 1 even when no pixel landed inside the destination.
  return 1;
}

int rotate(Image& dst, Rect dr, const Image& src, Rect sr, int angle, long long key) {
  // Right and bottom become inclusive corners.
  const long long l = dr.left, t = dr.top, r = dr.right - 1LL, b = dr.bottom - 1LL;
  // The centre is rounded toward zero.
  const long long cx = (l + r) / 2, cy = (t + b) / 2;
  const long long s = runtime::sine(angle), c = runtime::cosine(angle);
  long long q[8];
  // The top-left and bottom-left corners are rotated about the centre, with the sine and cosine
  // products shifted right 16 bits.
  q[0] = cx + (((l - cx) * c - (t - cy) * s) >> 16), q[1] = cy + (((l - cx) * s + (t - cy) * c) >> 16);
  q[2] = cx + (((l - cx) * c - (b - cy) * s) >> 16), q[3] = cy + (((l - cx) * s + (b - cy) * c) >> 16);
  // The other two corners are these two reflected through the centre, which gives freemap's
  // bottom-right at 4 and 5 and top-right at 6 and 7.
  q[4] = l + r - q[0], q[5] = t + b - q[1];
  q[6] = l + r - q[2], q[7] = t + b - q[3];
  return freemap(dst, q, src, sr, key);
}

int smooth(Image& dst, Rect dr, const Image& src, Rect sr, long long key) {
  const int n = mixing_channels(src.bpp, dst.bpp);
  // An unsupported depth pair returns 1 without drawing.
  if (n == 0) return 1;
  const long long wd = (long long)dr.right - dr.left, hd = (long long)dr.bottom - dr.top;
  const long long ws = (long long)sr.right - sr.left, hs = (long long)sr.bottom - sr.top;
  if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return 0;
  // Source positions are 32.32 fixed point in 128 bits.
  auto axis = [](long long s0, long long size, long long dsize, __int128& start, __int128& step) {
    start = (__int128)s0 << 32;
    // Enlarging divides by dsize + 1: size 4 onto 7 steps 0.5, giving 0 to 3.0. Shrinking steps
    // size / dsize and starts half a step in, less just under half a pixel; equal sizes step 1.
    if (size < dsize) step = ((__int128)size << 32) / (dsize + 1);
    else if (size > dsize) step = ((__int128)size << 32) / dsize, start += step / 2 - 0x7FFFFFFF;
    else step = (__int128)1 << 32;
  };
  __int128 x_start, x_step, y_start, y_step;
  axis(sr.left, ws, wd, x_start, x_step);
  axis(sr.top, hs, hd, y_start, y_step);
  // Samples outside the source plane are skipped; neighbours past its last row or column repeat
  // that row or column.
  const Rect kept = cut(sr, {0, 0, src.width, src.height});
  int drew = 0;
  for (long long j = 0; j < hd; ++j)
    for (long long i = 0; i < wd; ++i) {
      const long long X = dr.left + i, Y = dr.top + j;
      if (X < dst.clip.left || X >= dst.clip.right || Y < dst.clip.top || Y >= dst.clip.bottom) continue;
      const __int128 sx = x_start + i * x_step, sy = y_start + j * y_step;
      const long long x0 = (long long)(sx >> 32), y0 = (long long)(sy >> 32);
      if (x0 < kept.left || x0 >= kept.right || y0 < kept.top || y0 >= kept.bottom) continue;
      const long long x1 = std::min<long long>(x0 + 1, kept.right - 1), y1 = std::min<long long>(y0 + 1, kept.bottom - 1);
      // Only the top 8 bits of each fraction weight the mix.
      const int fx = (int)((sx >> 24) & 255), fy = (int)((sy >> 24) & 255);
      std::uint32_t p[4] = {src.get((int)x0, (int)y0), src.get((int)x1, (int)y0), src.get((int)x0, (int)y1),
                            src.get((int)x1, (int)y1)};
      int bpp[4] = {src.bpp, src.bpp, src.bpp, src.bpp};
      for (int k = 0; k < 4; ++k)
        if (key >= 0 && colour_bits(p[k], src.bpp) == key) p[k] = dst.get((int)X, (int)Y), bpp[k] = dst.bpp;
      int out[4];
      for (int c = 0; c < n; ++c) {
        const int p00 = channel(p[0], bpp[0], c), p10 = channel(p[1], bpp[1], c);
        const int p01 = channel(p[2], bpp[2], c), p11 = channel(p[3], bpp[3], c);
        // Bilinear mix with 8-bit weights: the fx·fy, fx·256 and fy·256 terms share a 16-bit
        // shift.
        out[c] = p00 + (((p11 + p00 - p01 - p10) * fx * fy + (p10 - p00) * fx * 256 + (p01 - p00) * fy * 256) >> 16);
      }
      put_channels(dst, (int)X, (int)Y, out, n);
      // Returns 1 only if at least one pixel was written, otherwise 0.
      drew = 1;
    }
  return drew;
}

int tiled(Image& dst, Rect dr, const Image& src, Rect sr, int angle, int zoom) {
  if (dst.bpp != src.bpp) return 0;
  // Both rectangles are cut first, so every destination pixel written is inside the clip.
  const Rect d = cut(dr, dst.clip), s = cut(sr, {0, 0, src.width, src.height});
  if (empty(d) || empty(s)) return 0;
  // Zoom 0 is treated as 1 to avoid dividing by zero.
  if (zoom == 0) zoom = 1;
  // The cosine and sine are scaled by 65536 / zoom, so a zoom of 0x10000 leaves them as they are.
  const long long v = (long long)runtime::cosine(angle) * 65536 / zoom;
  const long long u = (long long)runtime::sine(angle) * 65536 / zoom;
  const long long W = d.right - d.left, H = d.bottom - d.top, w = s.right - s.left, h = s.bottom - s.top;
  for (long long row = 0; row < H; ++row)
    for (long long col = 0; col < W; ++col) {
      // Each pixel's offset from the centre of the cut area is rotated into source space.
      const long long X = v * (col - W / 2) + u * (row - H / 2);
      const long long Y = -u * (col - W / 2) + v * (row - H / 2);
      // The wrap is kept non-negative: X >> 16 = -3 with w = 5 gives ((-3 % 5) + 5) % 5 = 2.
      const long long x = (((X >> 16) % w) + w) % w, y = (((Y >> 16) % h) + h) % h;
      dst.set((int)(d.left + col), (int)(d.top + row), src.get((int)(s.left + x), (int)(s.top + y)));
    }
  return 1;
}

int scroll(Image& img, Rect rect, int dx, int dy) {
  const Rect r = cut(rect, img.clip);
  // An area outside the clip returns 0.
  if (empty(r)) return 0;
  const long long W = r.right - r.left, H = r.bottom - r.top;
  // Shifts are reduced to 0 up to size - 1: dx = -7 with W = 5 gives mx = 3, so each pixel takes
  // the old pixel three columns to its right, wrapping.
  const long long mx = ((dx % W) + W) % W, my = ((dy % H) + H) % H;
  if (mx == 0 && my == 0) return 1;
  // Reading from a copy keeps overwritten pixels from being read again.
  const Image old = img;
  for (long long y = 0; y < H; ++y)
    for (long long x = 0; x < W; ++x)
      img.set((int)(r.left + x), (int)(r.top + y), old.get((int)(r.left + (x + mx) % W), (int)(r.top + (y + my) % H)));
  return 1;
}

int noise(Image& img, Rect rect, int amount, Rand& rand) {
  // A non-positive amount returns 1 before the area is checked.
  if (amount <= 0) return 1;
  const Rect r = cut(rect, img.clip);
  if (empty(r)) return 0;
  // 8-bit planes are left untouched but still return 1.
  if (img.bpp == 8) return 1;
  // Levels above `e` brighten; amounts of 256 and more give a threshold of 0.
  const int e = amount < 256 ? 255 - amount : 0;
  for (int y = r.top; y < r.bottom; ++y) {
    // Exactly two draws per row: `a` sets the starting level and `b` the step from pixel to pixel.
    const int a = rand.next(), b = rand.next();
    int m = img.bpp == 16 ? (a & 31) : (a & 255);
    for (int x = r.left; x < r.right; ++x) {
      if (img.bpp == 16) {
        // 16-bit pixels compare against e / 8 and add the excess to each 5-bit channel, capped at
        // 31, keeping bit 15.
        if (m > e / 8) {
          const std::uint32_t v = img.get(x, y);
          std::uint32_t o = v & 0x8000;
          for (int c = 0; c < 3; ++c) o |= (std::uint32_t)std::min((int)((v >> (5 * c)) & 31) + m - e / 8, 31) << (5 * c);
          img.set(x, y, o);
        }
        m = (m + b) & 31;
      } else {
        // For amount 100, e is 155, and a level of 200 adds 45 to each of bytes 0 to 2, capped at
        // 255; a 32-bit pixel's fourth byte is unchanged.
        if (m > e)
          for (int c = 0; c < 3; ++c) img.at(x, y)[c] = (std::uint8_t)std::min(img.at(x, y)[c] + m - e, 255);
        m = (m + b) % 256;
      }
    }
  }
  return 1;
}

int slice(Image& img, Rect rect, int amount, Rand& rand) {
  if (amount <= 0) return 1;
  const Rect r = cut(rect, img.clip);
  if (empty(r)) return 0;
  // The shift limit is the width times the amount over 256: W = 10 with amount 128 gives c = 5.
  const long long W = r.right - r.left, c = (W * std::min(amount, 256)) >> 8;
  // A shift limit of 0 draws nothing and returns 1.
  if (c == 0) return 1;
  for (int y = r.top; y < r.bottom; ++y) {
    // One draw per row picks that row's shift from the draw modulo 2c, minus c.
    const long long d = rand.next() % (2 * c) - c;
    // The whole plane is copied again for each row, so the row reads its pixels from before its
    // own shift.
    const Image old = img;
    for (long long x = 0; x < W; ++x) {
      const long long from = x - d;
      // Pixels shifted in from outside the row's span are set to 0.
      img.set((int)(r.left + x), y, from >= 0 && from < W ? old.get((int)(r.left + from), y) : 0);
    }
  }
  return 1;
}

int gradation(Image& dst, int x, int y, const Image& src, Rect sr) {
  const int n = mixing_channels(src.bpp, dst.bpp);
  // An unsupported pair returns 1 without drawing.
  if (n == 0) return 1;
  int dx, dy, sx, sy, w, h;
  if (!place(dst, x, y, src, sr, dx, dy, sx, sy, w, h)) return 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const int px = sx + i, py = sy + j;
      // The four neighbours above, below, left and right; the centre pixel itself is not summed.
      const int nx[4] = {px, px, px - 1, px + 1}, ny[4] = {py - 1, py + 1, py, py};
      int sum[4] = {};
      for (int k = 0; k < 4; ++k) {
        // A neighbour outside the placed area counts as the centre pixel instead.
        const bool in = nx[k] >= sx && nx[k] < sx + w && ny[k] >= sy && ny[k] < sy + h;
        const std::uint32_t v = in ? src.get(nx[k], ny[k]) : src.get(px, py);
        for (int c = 0; c < n; ++c) sum[c] += channel(v, src.bpp, c);
      }
      // Each channel is the truncated mean of the four.
      for (int c = 0; c < n; ++c) sum[c] >>= 2;
      put_channels(dst, dx + i, dy + j, sum, n);
    }
  return 1;
}

int mosaic(Image& dst, int x, int y, const Image& src, Rect sr, int bw, int bh) {
  const int n = mixing_channels(src.bpp, dst.bpp);
  // Unlike smooth and gradation, an unsupported pair returns 0 here.
  if (n == 0) return 0;
  if (bw < 1) bw = 1;
  if (bh < 1) bh = 1;
  int dx, dy, sx, sy, w, h;
  if (!place(dst, x, y, src, sr, dx, dy, sx, sy, w, h)) return 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int out[4];
      if (bw == 1 && bh == 1) {  // the plain copy
        const std::uint32_t v = src.get(sx + i, sy + j);
        // Mixed 24/32 copies set the fourth byte to 0xFF in a 32-bit destination and drop it for a
        // 24-bit one.
        if (src.bpp == dst.bpp) dst.set(dx + i, dy + j, v);
        else if (dst.bpp == 32) dst.set(dx + i, dy + j, (v & 0xFFFFFF) | 0xFF000000u);
        else dst.set(dx + i, dy + j, v & 0xFFFFFF);
        continue;
      }
      // Blocks are aligned to the placed area's own origin.
      const long long left = (long long)(i / bw) * bw, top = (long long)(j / bh) * bh;
      // A block cut off at the bottom uses its top row twice.
      const long long right = left + bw - 1, low = top + bh - 1 < h ? top + bh - 1 : top;
      for (int c = 0; c < n; ++c) {
        auto ch = [&](long long px, long long py) { return channel(src.get((int)(sx + px), (int)(sy + py)), src.bpp, c); };
        // A block cut off at the right averages only its left column: w = 7, bw = 3, i = 6 gives
        // left 6, and 9 > 7.
        if (left + bw <= w) out[c] = (ch(left, top) + ch(right, top) + ch(left, low) + ch(right, low)) >> 2;
        else out[c] = (ch(left, top) + ch(left, low)) >> 1;
      }
      put_channels(dst, dx + i, dy + j, out, n);
    }
  return 1;
}

int monotone(Image& img, Rect rect, std::uint32_t rgb1, std::uint32_t rgb2) {
  // 8-bit planes return 0.
  if (img.bpp == 8) return 0;
  const Rect r = cut(rect, img.clip);
  if (empty(r)) return 0;
  // A ramp per channel from the first colour at brightness 0 to the second at 255; a = 0, b = 255
  // gives ramp[i] = i.
  int ramp[3][256];  // blue, green, red
  for (int c = 0; c < 3; ++c) {
    const int a = (rgb1 >> (8 * c)) & 255, b = (rgb2 >> (8 * c)) & 255;
    // The division truncates toward zero, also for falling ramps.
    for (int i = 0; i < 256; ++i) ramp[c][i] = a + (i * (b - a)) / 255;
  }
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      if (img.bpp == 16) {
        const std::uint32_t v = img.get(x, y);
        const int b5 = v & 31, g5 = (v >> 5) & 31, r5 = (v >> 10) & 31;
        // The weighted sum of the 5-bit channels maps white 0x7FFF to 254, so the index stays
        // inside the ramp.
        const int l = (g5 * 0x4D41E + r5 * 0x275A0 + b5 * 0xF00F) >> 16;
        // Ramp values are cut back to 5 bits per channel, leaving bit 15 at 0.
        img.set(x, y, (std::uint32_t)(((ramp[2][l] & 0xF8) << 7) | ((ramp[1][l] & 0xF8) << 2) | (ramp[0][l] >> 3)));
      } else {
        std::uint8_t* p = img.at(x, y);
        // These weights sum to 65536, so white gives brightness 255.
        const int l = (p[1] * 0x9646 + p[0] * 0x1D2F + p[2] * 0x4C8B) >> 16;
        // A 32-bit pixel's fourth byte is left as it was.
        p[0] = (std::uint8_t)ramp[0][l], p[1] = (std::uint8_t)ramp[1][l], p[2] = (std::uint8_t)ramp[2][l];
      }
    }
  return 1;
}

int blur(Image& dst, int x, int y, const Image& src, Rect sr, int n) {
  if (dst.bpp != src.bpp) return 0;
  // 16-bit planes return 1 untouched.
  if (src.bpp == 16) return 1;
  int dx, dy, sx, sy, w, h;
  if (!place(dst, x, y, src, sr, dx, dy, sx, sy, w, h)) return 0;
  // The radius is |n| in 64 bits, so INT_MIN is safe, capped at 127.
  const long long r = n == 0 ? 0 : std::min<long long>(std::llabs((long long)n), 127);
  // A 16-bit reciprocal of the window size: r = 1 gives 21845, and three 255s give (765 × 21845 +
  // 0x8000) >> 16 = 255.
  const unsigned k = 65536 / (2 * r + 1);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      for (int c = 0; c < src.bytes(); ++c) {
        unsigned sum = 0;
        for (long long t = -r; t <= r; ++t) {
          // Positive n runs along rows and negative n along columns; the window is clamped to the
          // placed area's edges.
          const long long px = n > 0 ? std::clamp<long long>(i + t, 0, w - 1) : i;
          const long long py = n < 0 ? std::clamp<long long>(j + t, 0, h - 1) : j;
          sum += src.at((int)(sx + px), (int)(sy + py))[c];
        }
        // Every byte is averaged, including a 32-bit pixel's fourth byte.
        dst.at(dx + i, dy + j)[c] = (std::uint8_t)((sum * k + 0x8000) >> 16);
      }
  return 1;
}

int fire(Image& img, Rect rect, Rand& rand) {
  const Rect r = cut(rect, img.clip);
  // Areas less than two rows high return 0.
  if (empty(r) || r.bottom - r.top < 2) return 0;
  for (int y = r.top + 1; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      // One draw per pixel picks an offset of -1, 0 or 1; at the area's edges it is dropped, but
      // the draw is still used.
      int d = rand.next() % 3 - 1;
      if (x + d < r.left || x + d >= r.right) d = 0;
      const std::uint32_t v = img.get(x, y);
      std::uint32_t o = 0;
      if (img.bpp == 8) {
        // Indices fall by 2, floored at 0; other depths fall by 1 per channel.
        o = v <= 1 ? 0 : v - 2;
      } else if (img.bpp == 16) {
        o = v & 0x8000;
        for (int c = 0; c < 3; ++c) o |= (std::uint32_t)std::max((int)((v >> (5 * c)) & 31) - 1, 0) << (5 * c);
      } else {
        for (int c = 0; c < img.bytes(); ++c) o |= (std::uint32_t)std::max((int)((v >> (8 * c)) & 255) - 1, 0) << (8 * c);
      }
      // Results go one row up. Rows run top to bottom, so each row is read before the next row's
      // pass overwrites it, and the bottom row is only read.
      img.set(x + d, y - 1, o);
    }
  return 1;
}

// Each grid cell fills an 8 by 8 block of destination pixels, interpolating the cell's four corner
// points. Nothing is clipped, so the record's destination area must fit the plane.
void render(Image& dst, const Image& src, const EffectRecord& g, const std::vector<GridPoint>& grid) {
  // Sums and differences wrap at 32 bits, as the processor's do.
  auto sub = [](int a, int b) { return (int)((unsigned)a - (unsigned)b); };
  auto add = [](int a, int b) { return (int)((unsigned)a + (unsigned)b); };
  auto point = [&](int i, int j) { return grid[(std::size_t)i * (g.columns + 1) + j]; };
  for (int l = 0; l < g.rows; ++l)
    for (int k = 0; k < g.columns; ++k) {
      const GridPoint tl = point(l, k), tr = point(l, k + 1), bl = point(l + 1, k), br = point(l + 1, k + 1);
      // Steps per pixel row down the cell's left edge, divided by 8.
      const int dlu = sub(bl.u, tl.u) >> 3, dlv = sub(bl.v, tl.v) >> 3;
      int su = sub(tr.u, tl.u) >> 3, sv = sub(tr.v, tl.v) >> 3;
      // How the per-pixel step along a row changes from one row to the next, making the walk
      // bilinear across the cell.
      const int ddu = sub(sub(br.u, bl.u) >> 3, su) >> 3, ddv = sub(sub(br.v, bl.v) >> 3, sv) >> 3;
      int lu = tl.u, lv = tl.v;
      for (int y = 0; y < 8; ++y) {
        int u = lu, v = lv;
        for (int x = 0; x < 8; ++x) {
          // Bits 8 to 18 of u give an 11-bit position across the source width, wrapping: 1024 with
          // a width of 40 gives column 20 past source_x.
          const long long px = g.source_x + ((((u >> 8) & 0x7FF) * (long long)g.source_width) >> 11);
          const long long py = g.source_y + ((((v >> 8) & 0x7FF) * (long long)g.source_height) >> 11);
          dst.set(g.destination_x + 8 * k + x, g.destination_y + 8 * l + y, src.get((int)px, (int)py));
          u = add(u, su), v = add(v, sv);
        }
        lu = add(lu, dlu), lv = add(lv, dlv), su = add(su, ddu), sv = add(sv, ddv);
      }
    }
}

std::vector<GridPoint> fill_rotate(const EffectRecord& g, int cx, int cy, int zoom, int angle) {
  std::vector<GridPoint> out;
  const int s = runtime::sine(angle), c = runtime::cosine(angle), w = g.source_width, h = g.source_height;
  for (int i = 0; i <= g.rows; ++i)
    for (int j = 0; j <= g.columns; ++j) {
      // `x` is measured from cx, but `y` is taken from 0 and has cy subtracted in the rotation.
      const int y = i * h / g.rows, x = j * w / g.columns - cx;
      // The rotation is zoomed, scaled to 2048 per source width and moved up 8 bits, matching
      // render's (u >> 8) & 0x7FF.
      const int u = ((cx + ((zoom * ((x * c - (y - cy) * s) >> 16)) >> 16)) * 2048 / w) << 8;
      const int v = ((cy + ((zoom * (((y - cy) * c + x * s) >> 16)) >> 16)) * 2048 / h) << 8;
      out.push_back({u, v});
    }
  return out;
}

std::vector<GridPoint> fill_land(const EffectRecord& g, int a, int b, int c) {
  std::vector<GridPoint> out;
  const int sb = runtime::sine(b), cb = runtime::cosine(b), sc = runtime::sine(c), cc = runtime::cosine(c);
  for (int i = 0; i <= g.rows; ++i)
    for (int j = 0; j <= g.columns; ++j) {
      const int x = 8 * j - 8 * (g.columns / 2), y = 8 * i - 8 * (g.rows / 2);
      // Points are centred on the grid's middle and projected at a fixed distance of 300 after two
      // rotations.
      const int q = (cb * x + sb * 300) >> 16;
      int d = (cc * y - sc * q) >> 16;
      const int p = (sc * y + cc * q) >> 16;
      const int z = (cb * 300 - sb * x) >> 16;
      // The depth divisor is made positive, and 0 becomes 1.
      d = d == 0 ? 1 : std::abs(d);
      out.push_back({((a * p / d / 40) * 2048 / g.source_width) << 8, ((a * z / d / 40) * 2048 / g.source_height) << 8});
    }
  return out;
}

std::vector<GridPoint> fill_ball(const EffectRecord& g, int a, int b, int c) {
  std::vector<GridPoint> out;
  const int sb = runtime::sine(b), cb = runtime::cosine(b), sc = runtime::sine(c), cc = runtime::cosine(c);
  for (int i = 0; i <= g.rows; ++i)
    for (int j = 0; j <= g.columns; ++j) {
      const int x = 8 * (j - g.columns / 2), y = 8 * i - 8 * (g.rows / 2);
      // These intermediate values are cut to 16 bits before use.
      const short t = (short)((cb * 300 - y * sb) >> 16), n = (short)((sb * 300 + y * cb) >> 16);
      const short m = (short)((cc * t - sc * x) >> 16);
      const int k = (sc * t + cc * x) >> 16;
      const double l = std::sqrt((double)n * n + (double)m * m + (double)k * k);
      out.push_back({((int)(a * k / l) * 2048 / g.source_width) << 8, (((int)(a * m / l)) << 11) / g.source_height << 8});
    }
  return out;
}

std::vector<GridPoint> fill_whirl(const EffectRecord& g, int a) {
  std::vector<GridPoint> out;
  const int w = g.source_width, h = g.source_height;
  for (int i = 0; i <= g.rows; ++i)
    for (int j = 0; j <= g.columns; ++j) {
      // Grid offsets from the middle point.
      const int e = i - g.rows / 2, f = j - g.columns / 2;
      double theta;
      // The middle column has no quotient for atan, so it gets a fixed angle by the sign of e.
      if (f == 0) theta = e < 1 ? 4.71238898038469 : 1.5707963267948966;
      else theta = std::atan((double)e / f) + (f < 0 ? std::numbers::pi : 0);
      const double r = std::sqrt((double)(e * e + f * f));
      // The twist a / (r + 1) shrinks with distance from the middle.
      const double phi = a / (r + 1) + theta;
      out.push_back({((((int)(std::cos(phi) * r * w / g.columns)) + w / 2) << 11) / w << 8,
                     ((((int)(std::sin(phi) * r * h / g.rows)) + h / 2) << 11) / h << 8});
    }
  return out;
}

std::vector<GridPoint> fill_raster(const EffectRecord& g, int a, int b, int c) {
  std::vector<GridPoint> out;
  // The phase is the low 24 bits of a; b = 0 leaves it unscaled, and every row then gets the same
  // phase.
  long long d = a & 0xFFFFFF;
  int q = 0;
  // Each row advances the phase by q.
  if (b != 0) d = d * 0x80000 / b, q = (0x80000 / b) * 8;
  const int w = g.source_width, h = g.source_height;
  for (int i = 0; i <= g.rows; ++i) {
    // Bits 8 to 18 of the phase pick the sine that shifts the row sideways by c × sine >> 16.
    const int e = runtime::sine((int)((d >> 8) & 0x7FF));
    const int v = ((i * h / g.rows) * 2048 / h) << 8;
    for (int j = 0; j <= g.columns; ++j) out.push_back({((((c * e) >> 16) + j * w / g.columns) << 11) / w << 8, v});
    d += q;
  }
  return out;
}

void blob(Water& water, const EffectRecord& g, int x, int y, int r, int depth, Rand& rand) {
  const int stride = g.columns + 3;
  // The cell radius is rounded up: r = 20 gives (27 >> 3) = 3.
  const int n = (r + 7) >> 3;
  auto position = [&](int v, int size) {
    // A non-negative pixel coordinate maps to its cell, rounded up.
    if (v >= 0) return (v + 7) >> 3;
    // With no room for the drop, a negative coordinate takes the middle cell without drawing.
    if (size - 2 * n <= 0) return size / 2;
    // Otherwise one draw places the drop at least n + 1 cells from the low edge.
    return rand.next() % (size - 2 * n) + n + 1;
  };
  const int gx = position(x, g.columns), gy = position(y, g.rows);
  for (int di = -n; di < n; ++di)
    for (int dj = -n; dj < n; ++dj) {
      const int py = gy + di, px = gx + dj;
      if (py < 0 || py > g.rows || px < 0 || px > g.columns) continue;
      const double distance = std::sqrt((double)(di * di + dj * dj));
      // A cone of depth `depth` at its centre falling to 0 at distance n, overwriting the heights
      // inside it.
      if (n >= distance) water.current[(std::size_t)(py + 1) * stride + px + 1] = (short)(int)((n - distance) * depth / n);
    }
}

std::vector<GridPoint> water_step(Water& water, const EffectRecord& g) {
  const int stride = g.columns + 3;
  auto A = [&](int i, int j) -> short& { return water.current[(std::size_t)(i + 1) * stride + j + 1]; };
  auto B = [&](int i, int j) { return (int)water.previous[(std::size_t)(i + 1) * stride + j + 1]; };
  for (int i = 0; i <= g.rows; ++i)
    for (int j = 0; j <= g.columns; ++j) {
      int sum = 0;
      for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
          if (di || dj) sum += B(i + di, j + dj);
      // The previous heights of the eight neighbours, divided by 4, minus the current height:
      // eight neighbours of 100 give 200 - A.
      const int t = (sum >> 2) - A(i, j);
      // Damped by an eighth, and written over the current buffer.
      A(i, j) = (short)(t - (t >> 3));
    }
  std::vector<GridPoint> out;
  const int w = g.source_width, h = g.source_height;
  // Each point is displaced by the height difference to its right neighbour for u and to the one
  // below for v.
  for (int i = 0; i <= g.rows; ++i)
    for (int j = 0; j <= g.columns; ++j)
      out.push_back({((j * w / g.columns + A(i, j) - A(i, j + 1)) << 11) / w << 8,
                     ((A(i, j) + i * h / g.rows - A(i + 1, j)) << 11) / h << 8});
  // After the swap the heights just written become `previous`, which the next step reads.
  std::swap(water.current, water.previous);
  return out;
}

}  // namespace vorane::effects::reference
