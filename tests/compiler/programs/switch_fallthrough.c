/* Fall-through between cases, with default before case 5: n%6 of 4 gives 1000 + 10000. */
int f(n)
{
	int r;
	r = 0;
	switch (n % 6) {
	case 0: r += 1;
	case 1: r += 10;
		break;
	case 2:
	case 3: r += 100;
	default: r += 1000;
	case 5: r += 10000;
	}
	return r;
}
int main() { int i, s; s = 0; for (i = 0; i < 12; i++) s += f(i) * (i + 1); return s; }
