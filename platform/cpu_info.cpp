// Processor identification for the SIMD kernels and the cpu_* system variables.
// Identified once and cached; the clock is measured on every request.
#include "platform/platform.h"

#include <chrono>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VORANE_X86 1
#endif

namespace vorane::platform {
namespace {

// Vendor strings of identification leaf 0, in vendor-code order (code = index + 1).
constexpr const char* kVendors[] = {"GenuineIntel", "AuthenticAMD", "CyrixInstead", "CentaurHauls", "RiseRiseRise"};

CpuInfo identify() {
  CpuInfo info;
#ifdef VORANE_X86
  unsigned eax, ebx, ecx, edx;
  // On x86-64 the ID flag always toggles, so leaf 0 is always there.
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return info;
  info.identification = true;
  char vendor[13];
  std::memcpy(vendor + 0, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  vendor[12] = 0;
  for (std::size_t i = 0; i < std::size(kVendors); ++i)
    if (std::strcmp(vendor, kVendors[i]) == 0) info.vendor = static_cast<int>(i + 1);
  if (eax >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    info.features[0] = eax;
    info.features[1] = ebx;
    info.features[2] = ecx;
    info.features[3] = edx;
  }
  info.mmx = (info.features[3] >> 23) & 1;
  info.has_tsc = (info.features[3] >> 4) & 1;
#endif
  return info;
}

}  // namespace

const CpuInfo& cpu_info() {
  static const CpuInfo info = identify();
  return info;
}

std::uint32_t cpu_clock() {
#ifdef VORANE_X86
  if (!cpu_info().has_tsc) return 0;
  const std::uint64_t start = __rdtsc();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return static_cast<std::uint32_t>(__rdtsc() - start);
#else
  return 0;
#endif
}

}  // namespace vorane::platform
