/* continue and break in both loops, plus an early exit from the outer loop once s passes 5000. */
int main()
{
	int i, j, s;
	s = 0;
	for (i = 0; i < 20; i++) {
		if (i % 3 == 0) continue;
		for (j = 0; j < 20; j++) {
			if (j > i) break;
			if ((i + j) % 4 == 0) continue;
			s += i * j;
		}
		if (s > 5000) break;
	}
	return s;
}
