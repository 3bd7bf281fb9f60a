/* Conditional expressions in a return, an absolute value and a bit test. */
int max(a, b) { return a > b ? a : b; }
int main()
{
	int i, s;
	s = 0;
	for (i = -5; i < 5; i++) s += max(i * i, 10) + (i < 0 ? -i : i) * (i & 1 ? 3 : 1);
	return s;
}
