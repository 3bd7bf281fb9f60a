/* Initialised global int, short and char arrays with negative elements, folded into one running
   total. */
int primes[8] = {2, 3, 5, 7, 11, 13, 17, 19};
short shorts[3] = {-1, 300, 70};
char chars[4] = {'x', -5, 100, 1};
int scale = 3;
int main()
{
	int i, s;
	s = 0;
	for (i = 0; i < 8; i++) s += primes[i] * scale;
	for (i = 0; i < 3; i++) s = s * 5 + shorts[i];
	for (i = 0; i < 4; i++) s = s * 3 + chars[i];
	return s;
}
