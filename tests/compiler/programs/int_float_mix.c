/* Running harmonic sum in float, each step scaled, truncated and reduced modulo 97. */
int main()
{
	int i, acc;
	float f;
	acc = 0;
	f = 0.0f;
	for (i = 1; i <= 50; i++) { f = f + 1.0f / i; acc += (int)(f * 1000.0f) % 97; }
	return acc;
}
