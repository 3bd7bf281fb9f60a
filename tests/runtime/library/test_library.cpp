// The library dll_call's tests load: functions of 0 to 12 int arguments, each giving a sum
// that weighs every argument by its position, so order and count both show; one result
// wider than 32 bits.
#include <cstdint>

#define VORANE_WEIGHTED(n) +a##n * n
extern "C" {
int args_0() { return 1000; }
int args_1(int a1) { return a1; }
int args_2(int a1, int a2) { return a1 * 1 + a2 * 2; }
int args_3(int a1, int a2, int a3) { return a1 + a2 * 2 + a3 * 3; }
int args_12(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11, int a12) {
  return 0 VORANE_WEIGHTED(1) VORANE_WEIGHTED(2) VORANE_WEIGHTED(3) VORANE_WEIGHTED(4) VORANE_WEIGHTED(5)
      VORANE_WEIGHTED(6) VORANE_WEIGHTED(7) VORANE_WEIGHTED(8) VORANE_WEIGHTED(9) VORANE_WEIGHTED(10)
          VORANE_WEIGHTED(11) VORANE_WEIGHTED(12);
}
long long wide(int a1) { return (static_cast<long long>(0x12345678) << 32) | static_cast<unsigned>(a1); }
}
