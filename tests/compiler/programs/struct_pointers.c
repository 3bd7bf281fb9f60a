/* Linked list threaded through a global struct pool, built by prepending and walked with ->. */
struct node { int value; struct node *next; };
struct node pool[10];
int main()
{
	struct node *head, *p;
	int i, s;
	head = 0;
	for (i = 0; i < 10; i++) { pool[i].value = i * i; pool[i].next = head; head = &pool[i]; }
	s = 0;
	for (p = head; p; p = p->next) s = s * 2 + p->value;
	return s;
}
