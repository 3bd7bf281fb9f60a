/* Doubly recursive Fibonacci; run returns fib(30), which is 832040. */
static int fib(int n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}
int run(void) { return fib(30); }
