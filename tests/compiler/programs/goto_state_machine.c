/* A loop built from goto and labels sums the squares 0..9, returning 285. */
int main()
{
	int i, s;
	i = 0; s = 0;
start:
	if (i >= 10) goto done;
	s += i * i;
	i++;
	goto start;
done:
	return s;
}
