// Quicksort of 100,000 pseudo-random ints; a checksum of the sorted array.
#include "vorane.h"
unsigned seed = 1;
int next_random() {
  // One linear congruential step on the unsigned seed, which wraps modulo 2^32.
  seed = seed * 1103515245 + 12345;
  // The result lies in 0 to 2^30 - 1.
  return (seed >> 1) & 0x3FFFFFFF;
}

void quicksort(int *a, int lo, int hi) {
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
    // Recursing into the smaller part and looping on the larger keeps the recursion depth
    // logarithmic.
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}

int main() {
  int n = 100000, i, check = 0;
  int *a = malloc(n * 4);
  for (i = 0; i < n; i++) a[i] = next_random();
  quicksort(a, 0, n - 1);
  // The hash is taken in sorted order, so it changes if any element is out of place.
  for (i = 0; i < n; i++) check = (check * 31 + a[i]) & 0x3FFFFFFF;
  free(a);
  return check;
}
