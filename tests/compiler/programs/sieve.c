/* Sieve over a zero-filled global char array: 46 primes below 200, the last being 199, giving
   46199. */
char composite[200];
int main()
{
	int i, j, count, last;
	count = 0; last = 0;
	for (i = 2; i < 200; i++) {
		if (composite[i]) continue;
		count++; last = i;
		for (j = i * i; j < 200; j += i) composite[j] = 1;
	}
	return count * 1000 + last;
}
