/* Switch with grouped character cases and a default that holds further tests, applied to each
   character of a literal. */
int classify(c)
{
	switch (c) {
	case 'a': case 'e': case 'i': case 'o': case 'u': return 1;
	case ' ': return 2;
	case '.': case ',': return 3;
	default: if (c >= '0' && c <= '9') return 4; return 5;
	}
}
int main()
{
	char *p;
	int s;
	s = 0;
	for (p = "hello world, 42 times. ok"; *p; p++) s = s * 7 + classify(*p);
	return s;
}
