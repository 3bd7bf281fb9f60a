// A thread holds 32 contexts: 31 nested calls succeed and the one beyond gives 0.
#include "vorane.h"
extern int level;
int main() {
  log_out("result %d", call("nest.c"));
  log_out("depth back to 0, call again: %d", call("returns7.c"));
  return 0;
}
