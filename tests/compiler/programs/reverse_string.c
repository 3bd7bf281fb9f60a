/* Copies a literal into a global buffer, reverses it in place with two pointers, then hashes it. */
char text[20];
int main()
{
	char *s, *e, t;
	int i, h;
	s = "abcdefghij";
	for (i = 0; s[i]; i++) text[i] = s[i];
	text[i] = 0;
	s = text; e = text + i - 1;
	while (s < e) { t = *s; *s++ = *e; *e-- = t; }
	h = 0;
	for (i = 0; text[i]; i++) h = h * 31 + text[i];
	return h;
}
