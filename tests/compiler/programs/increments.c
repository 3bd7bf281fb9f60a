/* Pre and post increment on pointers, pointed-to values, chars and ints. main returns 61*1000 +
   'y' + 3. */
int main()
{
	int i, a[5], *p, s;
	char c;
	for (i = 0; i < 5; i++) a[i] = i * 10;
	p = a;
	s = *p++;
	s += *++p;
	s += (*p)++;
	s += a[2];
	c = 'x';
	c++; ++c; c--;
	i--;
	--i;
	return s * 1000 + c + i;
}
