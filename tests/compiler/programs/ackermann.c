/* Ackermann recursion: main returns ack(2,3)*100 + ack(1,5) = 9*100 + 7 = 907. */
int ack(m, n)
{
	if (m == 0) return n + 1;
	if (n == 0) return ack(m - 1, 1);
	return ack(m - 1, ack(m, n - 1));
}
int main() { return ack(2, 3) * 100 + ack(1, 5); }
