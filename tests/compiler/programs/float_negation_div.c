/* Float negation and division: y is 7.5, so main returns 750 + 3 + (-3) = 750. */
int main()
{
	float x, y;
	x = -3.75f;
	y = -x / 0.5f;
	return (int)(y * 100.0f) + (int)(-x) + (int)(x);
}
