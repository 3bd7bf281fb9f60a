/*
 * Logs a line and returns 7, the result callers check.
 */
#include "vorane.h"
int main() { log_out("returns7 runs"); return 7; }
