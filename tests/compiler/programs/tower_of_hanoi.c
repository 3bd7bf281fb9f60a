/* Seven-disc Hanoi, folding each of the 127 moves into a hash kept to 24 bits. */
int moves;
void hanoi(n, from, to, via)
{
	if (n == 0) return;
	hanoi(n - 1, from, via, to);
	moves = moves * 3 + from * 10 + to;
	moves &= 0xFFFFFF;
	hanoi(n - 1, via, to, from);
}
int main() { hanoi(7, 1, 3, 2); return moves; }
