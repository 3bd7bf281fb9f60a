// Key-frame curves: arrays of keys {x, y, c, w} in script memory, x ascending. The curve
// between two keys is one of ten interpolations; type 4 is the Newton polynomial through all
// keys, whose coefficients kf_calc leaves in c. Quotients and results are rounded to single.
#include <cmath>
#include <vector>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

// The keys of an array in script memory, read where they lie: a lookup reads the keys it
// visits, not the whole array. Empty when the array is null, empty or not wholly accessible.
class Keys {
 public:
  Keys(std::uint32_t address, std::int32_t count) {
    if (address == 0 || count <= 0 || count > 0x0FFFFFFF ||
        !vm::accessible(address, static_cast<std::uint32_t>(count) * sizeof(KeyFrame)))
      return;
    address_ = address;
    size_ = static_cast<std::size_t>(count);
  }
  std::size_t size() const { return size_; }
  KeyFrame operator[](std::size_t i) const {
    KeyFrame key{};
    vm::read_bytes(address_ + static_cast<std::uint32_t>(i * sizeof(KeyFrame)), &key, sizeof key);
    return key;
  }
  KeyFrame front() const { return (*this)[0]; }
  KeyFrame back() const { return (*this)[size_ - 1]; }
  // All keys, for the calculation that rewrites them.
  std::vector<KeyFrame> copy() const {
    std::vector<KeyFrame> keys(size_);
    if (size_ != 0) vm::read_bytes(address_, keys.data(), static_cast<std::uint32_t>(size_ * sizeof(KeyFrame)));
    return keys;
  }

 private:
  std::uint32_t address_ = 0;
  std::size_t size_ = 0;
};

std::int32_t find_segment(const Keys& keys, float x) {
  std::int32_t low = 0, high = static_cast<std::int32_t>(keys.size()) - 2;
  while (low <= high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (x < keys[static_cast<std::size_t>(middle)].x) {
      high = middle - 1;
    } else if (x >= keys[static_cast<std::size_t>(middle) + 1].x) {
      low = middle + 1;
    } else {
      return middle;
    }
  }
  return -1;
}

float curve_value(const Keys& keys, float x, std::int32_t type) {
  const std::size_t n = keys.size();
  if (n == 0) return 0;
  if (x <= keys.front().x) return keys.front().y;
  if (x >= keys.back().x) return keys.back().y;
  const std::int32_t index = find_segment(keys, x);
  if (index < 0) return 0;  // only when x is NaN or the keys are out of order
  const std::size_t i = static_cast<std::size_t>(index);
  const KeyFrame k0 = keys[i], k1 = keys[i + 1];
  const float y0 = k0.y, y1 = k1.y;
  const float f = y0 == y1 ? 0.0f : static_cast<float>((double{x} - k0.x) / (double{k1.x} - k0.x));
  const double dy = double{y1} - y0;
  switch (type) {
    case 0: return y0;
    case 1: return static_cast<float>(y0 + f * dy);
    case 2: return static_cast<float>(y0 + double{f} * f * dy);
    case 3: return static_cast<float>(y0 + std::sqrt(double{f}) * dy);
    case 4: {
      float r = keys[n - 1].c;
      for (std::size_t j = n - 1; j-- > 0;) {
        const KeyFrame key = keys[j];
        r = static_cast<float>((double{x} - key.x) * r + key.c);
      }
      return r;
    }
    case 5: return neville(y0, y1, y1, f);
    case 6: return neville(y0, y0, y1, f);
    case 7: return bezier(y0, y1, y1, f);
    case 8: return bezier(y0, y0, y1, f);
    case 9: {
      // Hermite with tangents from the neighbouring keys, scaled to this segment's width.
      const double width = double{k1.x} - k0.x;
      double g = dy, h = dy;
      if (i + 2 < n) {
        const KeyFrame k2 = keys[i + 2];
        h = width / (double{k2.x} - k0.x) * (dy + (double{k2.y} - y1));
      }
      if (i >= 1) {
        const KeyFrame before = keys[i - 1];
        g = width / (double{k1.x} - before.x) * (dy + (double{y0} - before.y));
      }
      const double s = f, s2 = s * s, s3 = s2 * s;
      return static_cast<float>(y0 * (1 - (3 * s2 - 2 * s3)) + y1 * (3 * s2 - 2 * s3) + g * (s3 - 2 * s2 + s) +
                                h * (s3 - s2));
    }
    default: return 0;
  }
}

}  // namespace

std::uint32_t bi_kf_setkey(vm::Args args) {
  const float xy[2] = {args.f(1), args.f(2)};
  vm::write_bytes(args.u(0), xy, sizeof xy);
  return 1;
}

// Newton's divided differences in place: after key k, key[j].w holds f[x_j … x_k] and key[k].c
// takes f[x_0 … x_k].
std::uint32_t bi_kf_calc(vm::Args args) {
  std::vector<KeyFrame> keys = Keys(args.u(0), args.i(1)).copy();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    keys[k].w = keys[k].y;
    for (std::size_t j = k; j-- > 0;)
      keys[j].w = static_cast<float>((double{keys[j + 1].w} - keys[j].w) / (double{keys[k].x} - keys[j].x));
    keys[k].c = keys[0].w;
  }
  vm::write_bytes(args.u(0), keys.data(), static_cast<std::uint32_t>(keys.size() * sizeof(KeyFrame)));
  return 1;
}

std::uint32_t bi_kf_getindex(vm::Args args) {
  return static_cast<std::uint32_t>(find_segment(Keys(args.u(0), args.i(1)), args.f(2)));
}

std::uint32_t bi_kf_getkey(vm::Args args) {
  return vm::float_result(curve_value(Keys(args.u(0), args.i(1)), args.f(2), args.i(3)));
}

}  // namespace vorane::runtime
