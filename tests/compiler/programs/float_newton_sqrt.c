/* Twenty Newton steps for a float square root, with a K&R float parameter. */
float root(x) float x;
{
	float g;
	int i;
	g = x / 2.0f;
	for (i = 0; i < 20; i++) g = (g + x / g) / 2.0f;
	return g;
}
int main() { return (int)(root(2.0f) * 10000.0f) + (int)(root(144.0f)); }
