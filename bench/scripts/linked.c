// A linked structure walk: 50,000 records linked in a shuffled order, walked 40 times.
#include "vorane.h"
struct node {
  int value;
  struct node *next;
};
unsigned seed = 7;
int next_random() {
  seed = seed * 1103515245 + 12345;
  return (seed >> 1) & 0x3FFFFFFF;
}

int main() {
  int n = 50000, i, k, t, round, sum = 0;
  struct node *nodes = malloc(n * sizeof(struct node));
  int *order = malloc(n * 4);
  struct node *at;
  for (i = 0; i < n; i++) order[i] = i;
  // Shuffles order from the back, swapping each slot with a random earlier or equal one, so order
  // stays a permutation of 0..n-1.
  for (i = n - 1; i > 0; i--) {
    k = next_random() % (i + 1);
    t = order[i];
    order[i] = order[k];
    order[k] = t;
  }
  for (i = 0; i < n; i++) {
    at = nodes + order[i];
    at->value = i * 3 + 1;
    // Links node order[i] to node order[i+1], so the walk jumps around memory. The last node ends
    // the list with null.
    at->next = i + 1 < n ? nodes + order[i + 1] : 0;
  }
  for (round = 0; round < 40; round++) {
    at = nodes + order[0];
    while (at) {
      // The mask keeps sum within 30 bits across all 2,000,000 additions.
      sum = (sum + at->value) & 0x3FFFFFFF;
      at = at->next;
    }
  }
  free(order);
  free(nodes);
  return sum;
}
