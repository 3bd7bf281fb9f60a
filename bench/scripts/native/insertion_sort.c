/*
 * Sorts 3,000 values by insertion, resetting seed on each run so repeated calls sort the same
 * input. The checksum uses unsigned arithmetic so the multiply cannot overflow.
 */
#include <stdlib.h>
static unsigned seed;
static int next_random(void) {
  seed = seed * 1103515245u + 12345u;
  return (seed >> 1) & 0x3FFFFFFF;
}
int run(void) {
  int n = 3000, i, j, v, check = 0;
  int *a = malloc(n * 4);
  seed = 1;
  for (i = 0; i < n; i++) a[i] = next_random();
  for (i = 1; i < n; i++) {
    v = a[i];
    j = i - 1;
    while (j >= 0 && a[j] > v) {
      a[j + 1] = a[j];
      j--;
    }
    a[j + 1] = v;
  }
  for (i = 0; i < n; i++) check = (int)(((unsigned)check * 31u + (unsigned)a[i]) & 0x3FFFFFFF);
  free(a);
  return check;
}
