/* Float compares against int and float constants, and truncating conversion, for f from -2.5 to
   2.5. */
int main()
{
	float f;
	int s, i;
	s = 0;
	for (i = -5; i <= 5; i++) {
		f = i * 0.5f;
		if (f > 1) s += 1;
		if (f < -1) s += 10;
		if (f >= 0.5f) s += 100;
		s += (int)(f * 4.0f);
	}
	return s;
}
