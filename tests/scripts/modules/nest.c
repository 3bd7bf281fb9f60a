/*
 * Calls itself until call refuses with 0; each level adds one.
 */
#include "vorane.h"
extern int level;
int main() {
  int r;
  level = level + 1;
  r = call("nest.c");
  if (r == 0) log_out("call refused at depth %d", level);
  return r + 1;
}
