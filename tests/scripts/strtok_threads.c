// strtok keeps one continuation per thread, taken from the thread itself: two threads
// tokenising different strings in turn do not disturb each other, even when one writes
// another slot number into its own context record.
#include "vorane.h"
char a[16];
char b[16];
int step;
int jb[16];
int other(int n) {
  log_out("thread: %s", strtok(b, " "));
  step = 1;
  while (step == 1) sleep(1);
  log_out("thread: %s", strtok(0, " "));
  step = 3;
  return 0;
}
int main() {
  int *record;
  int t;
  strcpy(a, "a1 a2");
  strcpy(b, "b1 b2");
  log_out("main: %s", strtok(a, " "));
  t = thd_begin(other, 0, 0, 0);
  while (step == 0) sleep(1);
  // The record lies below its image; setjmp's copy names the image and the stack.
  setjmp(jb);
  record = jb[4] - 64;
  while (record[4] != jb[4] || record[5] != jb[5]) record = record - 1;
  record[0] = t;
  log_out("main: %s", strtok(0, " "));
  step = 2;
  while (step == 2) sleep(1);
  return 0;
}
