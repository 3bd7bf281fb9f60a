/* Counts calls of t, so the result shows whether && and || skip their right operand once the
   outcome is known. */
int calls;
int t(v) { calls++; return v; }
int main()
{
	int s;
	s = 0;
	if (t(0) && t(1)) s += 1;
	if (t(1) || t(0)) s += 10;
	if (!t(0) && (t(1) || t(1))) s += 100;
	s += (t(2) > 1) + (t(3) == 3) * 2 + (t(4) != 4) * 4;
	return s * 100 + calls;
}
