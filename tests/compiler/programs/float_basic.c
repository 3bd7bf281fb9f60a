/* Float multiply-add loop on exact binary fractions: c ends at 1407.875, so main returns 1407. */
int main()
{
	float a, b, c;
	int i;
	a = 1.5f; b = 0.25f; c = 0.0f;
	for (i = 0; i < 10; i++) { c = c + a * b; a = a + 0.5f; b = b * 2.0f; }
	return (int)c;
}
