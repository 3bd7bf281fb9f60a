// A script that runs its own bytes can point r7 anywhere; a built-in called so reads no word
// outside the script space (here the top of the 32-bit space) and stops the run with a memory
// fault instead of faulting the process.
// exit status: 1
#include "vorane.h"
// movl r7, $0xFFFFFFF0; trap 316 (log_out)
int code[3] = {0xFFF00704, 0x3C01FFFF, 0x00000001};
int main() {
  int (*run)();
  log_out("before");
  run = code;
  (*run)();
  log_out("not reached");
  return 0;
}
