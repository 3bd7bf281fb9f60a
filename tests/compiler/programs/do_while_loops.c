/* Collatz step counts for 1 to 29. The do-while runs even for 1, giving it 3 steps. */
int main()
{
	int n, steps, total;
	total = 0;
	for (n = 1; n < 30; n++) {
		int x;
		x = n; steps = 0;
		do { if (x % 2) x = 3 * x + 1; else x = x / 2; steps++; } while (x != 1);
		total += steps;
	}
	return total;
}
