/* Char, int, short and char members in a global struct array, checking member placement and
   sizeof, scaled by 10000. */
struct rec { char tag; int value; short small; char last; };
struct rec items[4];
int main()
{
	int i, s;
	for (i = 0; i < 4; i++) { items[i].tag = 'a' + i; items[i].value = i * 1000; items[i].small = -i; items[i].last = i; }
	s = sizeof(struct rec) * 10000;
	for (i = 0; i < 4; i++) s += items[i].tag + items[i].value + items[i].small * 3 + items[i].last;
	return s;
}
