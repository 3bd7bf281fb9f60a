// The demo's start script: a greeting, a second thread counting down beside the first, and
// the end once both are done.
#include "vorane.h"

int countdown(int from) {
  int i;
  for (i = from; i > 0; i--) {
    log_out("countdown %d", i);
    sleep(250);
  }
  log_out("countdown done");
  return 0;
}

int main() {
  int slot, i;
  log_out("Vorane demo: hello from the start script");
  slot = thd_begin(countdown, 3, 0, 0);
  log_out("countdown thread in slot %d", slot);
  for (i = 1; i <= 3; i++) {
    sleep(300);
    log_out("main thread tick %d", i);
  }
  log_out("main thread done");
  return 0;
}
