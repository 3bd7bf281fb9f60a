// A byte sieve of Eratosthenes to 2,000,000: the number of primes.
#include "vorane.h"
int main() {
  int n = 2000000, i, j, count = 0;
  char *flags = malloc(n + 1);
  for (i = 0; i <= n; i++) flags[i] = 1;
  for (i = 2; i * i <= n; i++)
    if (flags[i])
      for (j = i * i; j <= n; j += i) flags[j] = 0;
  for (i = 2; i <= n; i++)
    if (flags[i]) count++;
  free(flags);
  return count;
}
