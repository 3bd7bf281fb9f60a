/* Deeply nested expression with a call innermost, so operands must wait across the call. */
int id(x) { return x; }
int main()
{
	int a, b, c;
	a = 3; b = 5; c = 7;
	return a + (b * (c + (a * (b + (c * (a + (b * (c + id(a) * 2))))))));
}
