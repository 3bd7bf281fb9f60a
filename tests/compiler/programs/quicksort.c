/* Recursive quicksort over a global array: the middle element is the pivot, elements are swapped
   through pointers, and main hashes the sorted values base 7. */
int v[40];
void swap(p, q) int *p; int *q; { int t; t = *p; *p = *q; *q = t; }
void qs(lo, hi)
{
	int i, last;
	if (lo >= hi) return;
	swap(&v[lo], &v[(lo + hi) / 2]);
	last = lo;
	for (i = lo + 1; i <= hi; i++)
		if (v[i] < v[lo]) swap(&v[++last], &v[i]);
	swap(&v[lo], &v[last]);
	qs(lo, last - 1);
	qs(last + 1, hi);
}
int main()
{
	int i, s;
	for (i = 0; i < 40; i++) v[i] = (i * 7919) % 101;
	qs(0, 39);
	s = 0;
	for (i = 0; i < 40; i++) s = s * 7 + v[i];
	return s;
}
