/* Adler-32 of a literal, taking both sums modulo 65521 after each byte. */
int main()
{
	char *text;
	int a, b, i;
	text = "The quick brown fox jumps over the lazy dog";
	a = 1; b = 0;
	for (i = 0; text[i]; i++) { a = (a + text[i]) % 65521; b = (b + a) % 65521; }
	return (b << 16) | a;
}
