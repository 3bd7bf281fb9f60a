/* Calls add, mul and sub through an array of function pointers. main returns 12*10000 + 35*100 + 2
   = 123502. */
int add(a, b) { return a + b; }
int mul(a, b) { return a * b; }
int sub(a, b) { return a - b; }
int apply(f, x, y) int (*f)(); { return (*f)(x, y); }
int main()
{
	int (*ops[3])();
	int i, s;
	ops[0] = add; ops[1] = mul; ops[2] = sub;
	s = 0;
	for (i = 0; i < 3; i++) s = s * 100 + apply(ops[i], 7, 5);
	return s;
}
