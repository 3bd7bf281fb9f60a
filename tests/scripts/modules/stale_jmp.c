/*
 * Tries a longjmp into the buffer saved by the module that jumped here.
 */
#include "vorane.h"
extern int saved_buffer;
int main() { log_out("longjmp into the left module: %d", longjmp(saved_buffer, 3)); return 0; }
