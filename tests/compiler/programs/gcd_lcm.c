/* Euclid's gcd with a block-local temporary, called twice for each pair in a nested loop. */
int gcd(a, b) { while (b) { int t; t = a % b; a = b; b = t; } return a; }
int main()
{
	int i, j, s;
	s = 0;
	for (i = 1; i < 40; i++)
		for (j = 1; j < 40; j += 3)
			s += gcd(i, j) * (i / gcd(i, j)) + j;
	return s;
}
