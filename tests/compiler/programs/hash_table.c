/* Open-addressing table of 64 slots with linear probing, where key 0 marks an empty slot. 40 keys
   go in, and lookups of the five absent keys return -1. */
int keys[64], vals[64];
int hash(k) { unsigned h; h = k; h = h * 40503; return (h >> 10) & 63; }
void put(k, v) { int h; h = hash(k); while (keys[h] && keys[h] != k) h = (h + 1) & 63; keys[h] = k; vals[h] = v; }
int get(k) { int h; h = hash(k); while (keys[h]) { if (keys[h] == k) return vals[h]; h = (h + 1) & 63; } return -1; }
int main()
{
	int i, s;
	for (i = 1; i <= 40; i++) put(i * 17, i * i);
	s = 0;
	for (i = 1; i <= 45; i++) s = s * 3 + get(i * 17);
	return s;
}
