/* Insertion sort through an int pointer parameter on twelve values in -10..12, then a base-5 hash. */
void sort(a, n) int *a; int n;
{
	int i, j, v;
	for (i = 1; i < n; i++) {
		v = a[i];
		j = i - 1;
		while (j >= 0 && a[j] > v) { a[j + 1] = a[j]; j--; }
		a[j + 1] = v;
	}
}
int main()
{
	int a[12], i, s;
	for (i = 0; i < 12; i++) a[i] = (i * 37 + 11) % 23 - 10;
	sort(a, 12);
	s = 0;
	for (i = 0; i < 12; i++) s = s * 5 + a[i];
	return s;
}
