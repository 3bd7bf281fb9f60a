// A runtime error inside an extern function that another module called: the report names
// the function's own file and line.
// exit status: 1
#include "vorane.h"
extern int divide(int a, int b)
{
  return a / b;
}
int main()
{
  call("calls_divide.c");
  return 0;
}
