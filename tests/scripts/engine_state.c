// A script that finds its own context record and writes over its slot number and status byte
// takes no control from the engine: threads, setjmp/longjmp, call and jump go on as before.
// Nor can it free the engine's blocks (the record, a plane's pixels, the extern area).
#include "vorane.h"
extern int shared;
int info[6];
int jb[16];
int back[16];
// The running record: the copy setjmp makes names its image and stack, and the record lies
// below its image.
int *own_record() {
  int *p;
  setjmp(jb);
  p = jb[4] - 64;
  while (p[4] != jb[4] || p[5] != jb[5]) p = p - 1;
  return p;
}
int helped;
int helper(int n) { log_out("helper %d", n); helped = 1; return 0; }
int main() {
  int *record;
  int slot, r;
  record = own_record();
  slot = record[0];
  record[0] = -1;
  *(char *)(record + 1) = 3;  // neither running, finished nor stopped
  log_out("record found, slot %d; still running", slot);
  r = thd_begin(helper, 1, 0, 0);
  while (!helped) sleep(1);
  log_out("thd_end of the own slot: %d", thd_end(0));
  r = setjmp(back);
  record[0] = 31;
  if (r == 0) longjmp(back, 4);
  log_out("longjmp came back with %d", r);
  *(char *)(record + 1) = 1;  // finished
  log_out("call returns7: %d", call("returns7.c"));
  // Freed, the blocks would come back from malloc and be written over.
  free(record);
  galloc(1, 8, 1, 32);
  ginfo(1, info);
  free(info[3]);
  shared = 42;
  free(&shared);
  memset(malloc(64), 0x55, 64);
  memset(malloc(32), 0x55, 32);
  memset(malloc(4), 0x55, 4);
  gfill(1, 0, 0, 8, 1, 0xFF123456);
  log_out("pixel %06x, shared %d, record intact %d", getpixel(1, 7, 0), shared, record[4] == jb[4]);
  record[0] = 7;
  *(char *)(record + 1) = 2;  // stopped
  jump("returns7.c");
  log_out("not reached");
  return 0;
}
