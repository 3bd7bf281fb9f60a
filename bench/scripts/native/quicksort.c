/*
 * Sorts 100,000 seeded values by partitioning around the middle element, then folds them into a
 * 30-bit checksum.
 */
#include <stdlib.h>
static unsigned seed;
static int next_random(void) {
  seed = seed * 1103515245u + 12345u;
  return (seed >> 1) & 0x3FFFFFFF;
}
static void quicksort(int *a, int lo, int hi) {
  int i, j, pivot, t;
  while (lo < hi) {
    pivot = a[(lo + hi) >> 1];
    i = lo;
    j = hi;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i <= j) {
        t = a[i];
        a[i] = a[j];
        a[j] = t;
        i++;
        j--;
      }
    }
    /* Recurses into the smaller part and loops on the larger, so recursion depth stays logarithmic
       even on unlucky pivots. */
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}
int run(void) {
  int n = 100000, i, check = 0;
  int *a = malloc(n * 4);
  seed = 1;
  for (i = 0; i < n; i++) a[i] = next_random();
  quicksort(a, 0, n - 1);
  for (i = 0; i < n; i++) check = (int)(((unsigned)check * 31u + (unsigned)a[i]) & 0x3FFFFFFF);
  free(a);
  return check;
}
