// Blends of every mode between 32- and 24-bit sources and 32-, 24- and 16-bit destinations,
// with a checksum of each result. The suite runs it once per SIMD tier (VORANE_DISABLE_SIMD)
// against the same expected lines: every tier must give the same pixels.
#include "vorane.h"

#define W 67
#define H 19

struct Blend {
  char mode;
  char selector;
  char level;
  char param;
  int colour_a;
  int colour_b;
};
struct Blend blend;

int checksum(int plane) {
  int x, y, sum;
  sum = 0;
  for (y = 0; y < H; y++)
    for (x = 0; x < W; x++) sum = sum * 31 + getpixel(plane, x, y);
  return sum;
}

// A source with colour and alpha changing across it.
int draw_source(int bpp) {
  int x;
  galloc(1, W, H, bpp);
  for (x = 0; x < W; x++) gfill(1, x, 0, 1, H, 0xFF000000 | (x * 3 << 16) | (x * 7 & 255) << 8 | (255 - x * 2));
  for (x = 0; x < W; x += 5) gfill(1, x, 3, 3, 9, (x * 4 << 24) | 0x40C080);
  return 0;
}

int main() {
  int sbpp, dbpp, mode, total;
  total = 0;
  for (sbpp = 24; sbpp <= 32; sbpp += 8) {
    draw_source(sbpp);
    for (dbpp = 16; dbpp <= 32; dbpp += 8) {
      for (mode = 0; mode < 37; mode++) {
        galloc(2, W, H, dbpp);
        gfill(2, 0, 0, W, H, 0xFF305070);
        gfill(2, 10, 2, 30, 12, 0x80E0A010);
        blend.mode = mode;
        blend.selector = mode == 22 ? 0x0B : mode == 26 ? 3 : 0;
        blend.level = 150;
        blend.param = 60;
        blend.colour_a = 0x305070;
        blend.colour_b = 0xC04020;
        gcopy(2, 1, 1, 1, 0, &blend);
        total = total * 7 + checksum(2);
      }
      log_out("source %d bits, destination %d bits: %08x", sbpp, dbpp, total);
    }
  }
  return 0;
}
