/* Static locals keep their value across calls: counter gives 1..5 and seeded 107..135, so main
   returns 1885. */
int counter() { static int n; n++; return n; }
int seeded() { static int s = 100; s += 7; return s; }
int main()
{
	int i, t;
	t = 0;
	for (i = 0; i < 5; i++) t += counter() * seeded();
	return t;
}
