/* Typedefs of an anonymous struct and of int, with sizeof applied to the type, to an array of it
   and to short. */
typedef struct { short id; char flags; int weight; } Item;
typedef int Counter;
Item items[5];
int main()
{
	Counter i, total;
	total = sizeof(Item) * 100 + sizeof(items) + sizeof(short) * 10;
	for (i = 0; i < 5; i++) { items[i].id = i; items[i].weight = i * 3; items[i].flags = i & 1; }
	for (i = 0; i < 5; i++) total += items[i].id * items[i].weight + items[i].flags;
	return total;
}
