/* Signed multiply, truncating division and remainder on negative operands, hashed with wrapping. */
int main()
{
	int a, b, c, sum;
	sum = 0;
	for (a = -20; a <= 20; a += 3)
		for (b = 1; b < 9; b++) {
			c = a * b - (a / b) + (a % b) * 7;
			sum = sum * 31 + c;
		}
	return sum;
}
