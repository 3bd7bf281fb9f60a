/* Arithmetic against logical shifts: main returns -125 + 1500 - 16000 + 3 = -14622. */
int main()
{
	int i, s;
	unsigned u;
	s = 0;
	i = -1000;
	u = 0xF0000000;
	s += i >> 3;
	s += (u >> 28) * 100;
	s += (i << 4);
	s += (u << 2) >> 30;
	return s;
}
