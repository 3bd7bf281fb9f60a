// Two threads sleeping different times interleave by their wake times.
#include "vorane.h"
int step(int ms) {
  int i;
  for (i = 0; i < 3; i++) { sleep(ms); log_out("%d ms thread, wake %d", ms, i + 1); }
  return 0;
}
int main() {
  thd_begin(step, 60, 0, 0);
  thd_begin(step, 150, 0, 0);
  log_out("main ends; the threads go on");
  return 0;
}
