/* Compound assignment operators on an unsigned value in a while loop until it passes a million. */
int main()
{
	unsigned x;
	int n;
	x = 1; n = 0;
	while (x < 1000000) { x *= 3; x ^= 5; x |= 2; x &= 0x7FFFFFF; n += x % 10; }
	return n * 100000 + x % 100000;
}
