// Insertion sort of 3,000 pseudo-random ints; a checksum of the sorted array.
#include "vorane.h"
unsigned seed = 1;
int next_random() {
  seed = seed * 1103515245 + 12345;
  return (seed >> 1) & 0x3FFFFFFF;
}

int main() {
  int n = 3000, i, j, v, check = 0;
  int *a = malloc(n * 4);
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
  for (i = 0; i < n; i++) check = (check * 31 + a[i]) & 0x3FFFFFFF;
  free(a);
  return check;
}
