/* Pointer compares, differences, negative indexing and compound add and subtract. main returns
   7039 + 180 + 21 = 7240. */
int a[10];
int main()
{
	int *p, *q, s;
	for (p = a; p < a + 10; p++) *p = (p - a) * 3;
	q = &a[9];
	p = &a[2];
	s = (q - p) * 1000 + *(p + 3) + q[-1];
	p += 4; q -= 2;
	return s + *p * 10 + *q;
}
