// A runtime error in one thread stops every thread and fails the run.
// exit status: 1
#include "vorane.h"
int zero;
int divides(int n) { sleep(20); log_out("dividing"); return n / zero; }
int main() {
  thd_begin(divides, 1, 0, 0);
  while (1) sleep(5);
  return 0;
}
