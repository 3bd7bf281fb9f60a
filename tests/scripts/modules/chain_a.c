/*
 * Returns ten times what returns7.c gives, so 7 becomes 70.
 */
#include "vorane.h"
int main() { int r; r = call("returns7.c"); log_out("chain_a got %d", r); return r * 10; }
