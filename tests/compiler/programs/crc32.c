/* Table-driven CRC-32: eight shift-and-xor steps fill each of 256 entries, then each byte of a
   digit string folds through the table. */
unsigned crc_table[256];
int main()
{
	unsigned c, crc;
	int n, k;
	char *p;
	for (n = 0; n < 256; n++) {
		c = n;
		for (k = 0; k < 8; k++)
			if (c & 1) c = 0xEDB88320 ^ (c >> 1); else c = c >> 1;
		crc_table[n] = c;
	}
	crc = 0xFFFFFFFF;
	for (p = "123456789"; *p; p++) crc = crc_table[(crc ^ *p) & 0xFF] ^ (crc >> 8);
	return crc ^ 0xFFFFFFFF;
}
