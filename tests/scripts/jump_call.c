// call gives the callee's main result, also through a chain and through a jump inside the
// callee; refused names give 0 and the caller goes on.
#include "vorane.h"
int main() {
  log_out("call returns7: %d", call("returns7.c"));
  log_out("call chain_a: %d", call("chain_a.c"));
  log_out("call via_jump: %d", call("via_jump.c"));
  log_out("call missing: %d", call("no_such_module.c"));
  log_out("jump to .h: %d", jump("header.h"));
  log_out("jump to missing: %d", jump("no_such_module.c"));
  jump("returns7.c");
  log_out("not reached");
  return 0;
}
