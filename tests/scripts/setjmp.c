// setjmp/longjmp across functions, value 0 becoming 1, and the stale buffers refused.
#include "vorane.h"
// Extern, so stale_jmp.c can still reach the buffer made here after the jump.
extern int saved_buffer;
int buf[16];
int stale[16];
int depth3(int v) { longjmp(buf, v); log_out("not reached"); return 0; }
int depth2(int v) { return depth3(v) + 1; }
int leaves_frame() { return setjmp(stale); }
int main() {
  int r;
  // Gives 0, then 9 from depth3, then 1, since longjmp with 0 arrives as 1.
  r = setjmp(buf);
  log_out("setjmp gave %d", r);
  if (r == 0) depth2(9);
  if (r == 9) depth2(0);
  // Afterwards stale names a frame that has already returned.
  leaves_frame();
  log_out("longjmp into a returned frame: %d", longjmp(stale, 5));
  saved_buffer = malloc(64);
  if (setjmp(saved_buffer) == 0) jump("stale_jmp.c");
  log_out("not reached");
  return 0;
}
