// A start script that does not compile ends the run with its error list.
// exit status: 1
#include "vorane.h"
int main() {
  log_out("never runs");
  return undefined_name;
}
