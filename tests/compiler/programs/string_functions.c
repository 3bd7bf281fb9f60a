/* Hand-written length, copy and compare through char pointers. main returns 12000 + ',' - 10 + 'w'
   = 12153. */
int length(s) char *s; { int n; n = 0; while (*s++) n++; return n; }
void copy(d, s) char *d; char *s; { while (*d++ = *s++) ; }
int compare(a, b) char *a; char *b; { while (*a && *a == *b) { a++; b++; } return *a - *b; }
char buffer[32];
int main()
{
	copy(buffer, "hello, world");
	buffer[0] = 'H';
	return length(buffer) * 1000 + compare(buffer, "Hello") + compare("abc", "abd") * 10 + buffer[7];
}
