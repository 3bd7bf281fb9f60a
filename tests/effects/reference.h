// The filters and effect objects written out plainly, one pixel at a time, straight from their
// descriptions: the yardstick the engine's versions (split rows, running sums, skipped spans,
// tables) are compared with. Images are host copies of planes with the same byte layout
// (bottom-up rows, the same pitch), so a reference result compares with a plane byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/effects.h"

namespace vorane::effects::reference {

struct Image {
  int width = 0, height = 0, bpp = 0, pitch = 0;
  Rect clip{};
  std::vector<std::uint8_t> bits;

  static Image of(const Plane& p);
  int bytes() const { return bpp / 8; }
  std::uint8_t* at(int x, int y) { return bits.data() + static_cast<std::size_t>(height - 1 - y) * pitch + x * bytes(); }
  const std::uint8_t* at(int x, int y) const {
    return bits.data() + static_cast<std::size_t>(height - 1 - y) * pitch + x * bytes();
  }
  std::uint32_t get(int x, int y) const;
  void set(int x, int y, std::uint32_t v);
  bool inside(long long x, long long y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The filters' generator, replayed: a copy of its state.
struct Rand {
  std::uint32_t state = 1;
  int next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

// Each returns the built-in's result; `key` is already in the source's format or -1.
int freemap(Image& dst, const long long quad[8], const Image& src, Rect srect, long long key);
int rotate(Image& dst, Rect drect, const Image& src, Rect srect, int angle, long long key);
int smooth(Image& dst, Rect drect, const Image& src, Rect srect, long long key);
int tiled(Image& dst, Rect drect, const Image& src, Rect srect, int angle, int zoom);
int scroll(Image& img, Rect rect, int dx, int dy);
int noise(Image& img, Rect rect, int amount, Rand& rand);
int slice(Image& img, Rect rect, int amount, Rand& rand);
int gradation(Image& dst, int x, int y, const Image& src, Rect srect);
int mosaic(Image& dst, int x, int y, const Image& src, Rect srect, int bw, int bh);
int monotone(Image& img, Rect rect, std::uint32_t rgb1, std::uint32_t rgb2);
int blur(Image& dst, int x, int y, const Image& src, Rect srect, int n);
int fire(Image& img, Rect rect, Rand& rand);

// The mesh: geometry as ef_init records it, the grid (rows + 1) × (columns + 1).
void render(Image& dst, const Image& src, const EffectRecord& g, const std::vector<GridPoint>& grid);
std::vector<GridPoint> fill_rotate(const EffectRecord& g, int cx, int cy, int zoom, int angle);
std::vector<GridPoint> fill_land(const EffectRecord& g, int a, int b, int c);
std::vector<GridPoint> fill_ball(const EffectRecord& g, int a, int b, int c);
std::vector<GridPoint> fill_whirl(const EffectRecord& g, int a);
std::vector<GridPoint> fill_raster(const EffectRecord& g, int a, int b, int c);

// Water: buffers of (rows + 3) × (columns + 3) heights.
struct Water {
  std::vector<short> current, previous;
};
void blob(Water& water, const EffectRecord& g, int x, int y, int r, int depth, Rand& rand);
std::vector<GridPoint> water_step(Water& water, const EffectRecord& g);

}  // namespace vorane::effects::reference
