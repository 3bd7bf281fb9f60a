/*
 * Logs the extern shared set before the jump, then increments it.
 */
#include "vorane.h"
extern int shared;
int main() { log_out("jumped sees shared %d", shared); shared = shared + 1; return 5; }
