/* Small program for a listing: globals, a string, a static function and a loop. */
int total;
char *greeting = "hi\n";
static int square(x) { return x * x; }
int main()
{
	int i;
	for (i = 0; i < 3; i++)
		total += square(i);
	return total > 4 ? total : -1;
}
