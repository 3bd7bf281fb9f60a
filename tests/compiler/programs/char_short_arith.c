/* Char and short stores that wrap on overflow, then signed and unsigned widening. */
int main()
{
	char c;
	unsigned char u;
	short s;
	unsigned short w;
	int r;
	c = 120; c += 20;
	u = 250; u += 10;
	s = 32000; s += 1000;
	w = 65000; w += 1000;
	r = c * 1000000 + u * 10000 + s + w;
	c = -1; u = c;
	return r + u;
}
