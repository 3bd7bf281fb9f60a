// Threads started suspended and running, suspend counts, thd_end, the refusals, and a full
// table refusing the 33rd thread. What must have happened is waited for on a flag; the sleeps
// that remain give a thread that must not run (suspended, ended) the chance to.
#include "vorane.h"
int ticks;
int returned;
int counter(int n) { while (1) { ticks = ticks + 1; sleep(1); } return 0; }
int idle(int n) { while (1) sleep(5); return 0; }
int returns(int n) { log_out("thread %d returns", n); returned = 1; return 0; }
int main() {
  int t, seen, i, last;
  t = thd_begin(counter, 0, 1, 0);
  log_out("started suspended in slot %d", t);
  sleep(30);
  log_out("ticks while suspended: %d", ticks);
  log_out("suspend: %d", thd_suspend(t));
  log_out("resume: %d", thd_resume(t));
  sleep(30);
  log_out("ticks while the count is 1: %d", ticks);
  log_out("resume: %d", thd_resume(t));
  log_out("resume again: %d", thd_resume(t));
  while (ticks == 0) sleep(1);
  log_out("ticks after resume > 0: %d", ticks > 0);
  log_out("thd_end: %d", thd_end(t));
  seen = ticks;
  sleep(30);
  log_out("ticks after thd_end unchanged: %d", ticks == seen);
  log_out("thd_end again: %d", thd_end(t));
  log_out("thd_end of slot 32: %d", thd_end(32));
  log_out("thd_end of -1: %d", thd_end(-1));
  log_out("thd_end of itself: %d", thd_end(0));
  log_out("suspend of a free slot: %d", thd_suspend(t));
  log_out("resume of a free slot: %d", thd_resume(t));
  thd_begin(returns, 3, 0, 100);
  while (!returned) sleep(1);
  last = 0;
  for (i = 1; i < 40; i++) {
    t = thd_begin(idle, i, 0, 0);
    if (t < 0) break;
    last = t;
  }
  log_out("threads started before the table was full: %d, last slot %d, then %d", i - 1, last, t);
  exit();
  return 0;
}
