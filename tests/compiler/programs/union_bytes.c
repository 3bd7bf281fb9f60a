/* Reads an int's bytes and halves through a union, then overwrites one byte. */
union word { int whole; char bytes[4]; short halves[2]; };
int main()
{
	union word w;
	int s;
	w.whole = 0x11223344;
	s = w.bytes[0] + w.bytes[3] * 256 + w.halves[1];
	w.bytes[1] = -1;
	return s + w.whole;
}
