/*
 * Jumps to returns7.c, so its caller receives 7, not this 0.
 */
#include "vorane.h"
int main() { log_out("via_jump runs"); jump("returns7.c"); log_out("not reached"); return 0; }
