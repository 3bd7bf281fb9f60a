// The operating-system version in the shape of the Windows version query: the running
// kernel's release numbers and platform id 2.
#include "platform/platform.h"

#include <sys/utsname.h>

namespace vorane::platform {

// "6.1.0-18-amd64" → 6, 1, 0: the first three runs of digits separated by dots; missing
// numbers stay 0 and anything after the third number is ignored.
OsInfo parse_kernel_release(std::string_view release) {
  OsInfo info;
  std::uint32_t* fields[] = {&info.major, &info.minor, &info.build};
  std::size_t i = 0;
  for (std::uint32_t* field : fields) {
    if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
    std::uint32_t value = 0;
    for (; i < release.size() && release[i] >= '0' && release[i] <= '9'; ++i) value = value * 10 + (release[i] - '0');
    *field = value;
    if (i >= release.size() || release[i] != '.') break;
    ++i;
  }
  return info;
}

OsInfo os_info() {
  utsname names{};
  if (uname(&names) != 0) return OsInfo{};
  return parse_kernel_release(names.release);
}

}  // namespace vorane::platform
