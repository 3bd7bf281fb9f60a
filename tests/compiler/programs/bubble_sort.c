/* Bubble sort of 16 values from a wrapping congruential generator. (seed>>16)&1023 keeps each
   value in 0..1023. */
int data[16];
int main()
{
	int i, j, t, seed, sum;
	seed = 12345;
	for (i = 0; i < 16; i++) { seed = seed * 1103515245 + 12345; data[i] = (seed >> 16) & 1023; }
	for (i = 0; i < 16; i++)
		for (j = 0; j < 15 - i; j++)
			if (data[j] > data[j + 1]) { t = data[j]; data[j] = data[j + 1]; data[j + 1] = t; }
	sum = 0;
	for (i = 0; i < 16; i++) sum = sum * 3 + data[i];
	return sum;
}
