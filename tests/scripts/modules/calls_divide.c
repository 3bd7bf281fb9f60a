// Calls the extern divide of the module that called this one, by zero.
#include "vorane.h"
int divide();
int main()
{
  log_out("dividing in another module");
  return divide(1, 0);
}
