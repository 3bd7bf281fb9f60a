/* Sums Mandelbrot escape counts, capped at 64, over a 160 × 120 grid. The f suffixes keep every
   step in single precision. */
int run(void) {
  int x, y, k, total = 0;
  float cr, ci, zr, zi, t;
  for (y = 0; y < 120; y++) {
    ci = (float)y * 0.02f - 1.2f;
    for (x = 0; x < 160; x++) {
      cr = (float)x * 0.01875f - 2.1f;
      zr = 0.0f;
      zi = 0.0f;
      for (k = 0; k < 64; k++) {
        if (zr * zr + zi * zi > 4.0f) break;
        t = zr * zr - zi * zi + cr;
        zi = 2.0f * zr * zi + ci;
        zr = t;
      }
      total += k;
    }
  }
  return total;
}
