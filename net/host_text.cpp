// What a client's host text is: an address written out (IPv4 dotted or IPv6), a name for the
// resolver, or a text no resolver could take (empty, over 255 bytes — a DNS name's limit —
// or cut by a NUL).
#include "net/net.h"
#include "platform/platform.h"

namespace vorane::net {

HostKind classify_host(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostBytes || host.find('\0') != std::string_view::npos)
    return HostKind::unusable;
  return platform::parse_numeric_host(host, 0) ? HostKind::numeric : HostKind::name;
}

}  // namespace vorane::net
