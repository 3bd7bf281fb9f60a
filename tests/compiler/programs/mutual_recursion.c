/* Mutual recursion through a forward declaration. main packs is_even(0..24) as alternating bits. */
int is_odd();
int is_even(n) { if (n == 0) return 1; return is_odd(n - 1); }
int is_odd(n) { if (n == 0) return 0; return is_even(n - 1); }
int main() { int i, s; s = 0; for (i = 0; i < 25; i++) s = s * 2 + is_even(i); return s; }
