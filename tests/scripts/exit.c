// exit ends the run normally, other threads included.
#include "vorane.h"
int loops(int n) { while (1) sleep(1); return 0; }
int main() {
  thd_begin(loops, 0, 0, 0);
  log_out("before exit");
  exit();
  log_out("not reached");
  return 0;
}
