/* Unsigned bit work: popcount clears the lowest set bit on each pass, reverse mirrors all 32 bits,
   and main mixes both twenty times. */
int popcount(x) unsigned x; { int n; n = 0; while (x) { x &= x - 1; n++; } return n; }
unsigned reverse(x) unsigned x;
{
	unsigned r;
	int i;
	r = 0;
	for (i = 0; i < 32; i++) { r = (r << 1) | (x & 1); x >>= 1; }
	return r;
}
int main()
{
	unsigned x;
	int s, i;
	s = 0;
	x = 0x12345678;
	for (i = 0; i < 20; i++) {
		s += popcount(x) * i;
		x = reverse(x) ^ (x << 3) ^ (x >> 5);
	}
	return s + (x & 0xFFFF);
}
