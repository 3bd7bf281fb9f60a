// The smallest run: a line out, the list built-ins' results without a debug list.
#include "vorane.h"
int main() {
  log_out("hello, %s %d", "world", 42);
  log_out("log_out %d log_clear %d", log_out("x"), log_clear());
  return 0;
}
