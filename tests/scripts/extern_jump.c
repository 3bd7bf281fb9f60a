// extern variables outlive the module that set them.
#include "vorane.h"
extern int shared;
int main() {
  shared = 41;
  jump("jumped.c");
  return 0;
}
