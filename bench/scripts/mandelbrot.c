// Float math: a 160 x 120 Mandelbrot set in single precision, up to 64 iterations a point;
// the sum of the iteration counts.
int main() {
  int x, y, k, total = 0;
  float cr, ci, zr, zi, t;
  for (y = 0; y < 120; y++) {
    ci = (float)y * 0.02 - 1.2;
    for (x = 0; x < 160; x++) {
      cr = (float)x * 0.01875 - 2.1;
      zr = 0.0;
      zi = 0.0;
      for (k = 0; k < 64; k++) {
        if (zr * zr + zi * zi > 4.0) break;
        t = zr * zr - zi * zi + cr;
        zi = 2.0 * zr * zi + ci;
        zr = t;
      }
      total += k;
    }
  }
  return total;
}
