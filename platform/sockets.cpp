// The socket layer under the network link: non-blocking TCP sockets with close-on-exec, the
// listening socket on every local address, numeric host text, and the errno → WinSock code
// table by which failures are named. Every call here is one system call or a short fixed
// sequence of them; none waits for the network.
#include "platform/platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorane::platform {

int winsock_code(int error) {
  switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EAGAIN: return 10035;  // EWOULDBLOCK is the same number here
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;  // ENOTSUP is the same number here
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054;  // a send after the peer reset: WinSock says reset
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default: return 0;
  }
}

Socket::~Socket() { close(); }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Socket Socket::tcp(int family, int& error) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  error = fd < 0 ? errno : 0;
  return Socket(fd);
}

bool can_make_tcp_socket() {
  int error;
  return Socket::tcp(AF_INET, error).valid() || Socket::tcp(AF_INET6, error).valid();
}

void tune_connection(int fd) {
  // The ring already gathers small writes, so Nagle's delay would only add latency.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool set_zero_linger(int fd, int& error) {
  // Closing then resets the connection rather than lingering in TIME_WAIT.
  const linger off{1, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off) == 0) return true;
  error = errno;
  return false;
}

namespace {

Socket bound_listener(int family, std::uint16_t port, int backlog, int& error) {
  Socket socket = Socket::tcp(family, error);
  if (!socket.valid()) return socket;
  const int on = 1, off = 0;
  // Linux's SO_REUSEADDR lets a new server take a port whose old connections linger, and
  // still refuses a second listener (never SO_REUSEPORT, which would share the port).
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage any{};
  socklen_t length;
  if (family == AF_INET6) {
    ::setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto* six = reinterpret_cast<sockaddr_in6*>(&any);
    six->sin6_family = AF_INET6;
    six->sin6_addr = in6addr_any;
    six->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    auto* four = reinterpret_cast<sockaddr_in*>(&any);
    four->sin_family = AF_INET;
    four->sin_addr.s_addr = htonl(INADDR_ANY);
    four->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  }
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&any), length) != 0 || ::listen(socket.fd(), backlog) != 0) {
    error = errno;
    return Socket();
  }
  error = 0;
  return socket;
}

}  // namespace

Socket listen_on_every_address(std::uint16_t port, int backlog, int& error) {
  // IPv6 "::" with IPV6_V6ONLY off takes IPv4 too; a host without IPv6 (no such family, or
  // no such address) listens on 0.0.0.0.
  Socket socket = bound_listener(AF_INET6, port, backlog, error);
  if (socket.valid() || (error != EAFNOSUPPORT && error != EADDRNOTAVAIL)) return socket;
  return bound_listener(AF_INET, port, backlog, error);
}

Socket accept_connection(int listener, std::string* peer, int& error) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return Socket();
  }
  error = 0;
  if (peer) *peer = numeric_address_text(reinterpret_cast<const sockaddr*>(&address));
  return Socket(fd);
}

std::string numeric_address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET6) {
    const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
    // An IPv4 peer of the dual-stack listener shows as plain dotted text.
    if (IN6_IS_ADDR_V4MAPPED(&six->sin6_addr)) {
      in_addr four;
      std::memcpy(&four, six->sin6_addr.s6_addr + 12, 4);
      ::inet_ntop(AF_INET, &four, text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text);
    }
  } else if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  }
  return text;
}

std::optional<SocketAddress> parse_numeric_host(std::string_view host, std::uint16_t port) {
  // inet_pton reads only whole texts of the strict forms: "1.2.3.4", "::1", no names.
  if (host.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string text(host);
  SocketAddress result;
  auto* four = reinterpret_cast<sockaddr_in*>(&result.storage);
  if (::inet_pton(AF_INET, text.c_str(), &four->sin_addr) == 1) {
    four->sin_family = AF_INET;
    four->sin_port = htons(port);
    result.length = sizeof(sockaddr_in);
    return result;
  }
  auto* six = reinterpret_cast<sockaddr_in6*>(&result.storage);
  if (::inet_pton(AF_INET6, text.c_str(), &six->sin6_addr) == 1) {
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(port);
    result.length = sizeof(sockaddr_in6);
    return result;
  }
  return std::nullopt;
}

int start_connect(const SocketAddress& address, Socket& socket) {
  int error;
  socket = Socket::tcp(address.storage.ss_family, error);
  if (!socket.valid()) return error;
  tune_connection(socket.fd());
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return 0;
  return errno == EINPROGRESS ? EINPROGRESS : errno;
}

int connect_result(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

EventSignal::EventSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
EventSignal::~EventSignal() {
  if (fd_ >= 0) ::close(fd_);
}
void EventSignal::raise() {
  const std::uint64_t one = 1;
  // A full counter (never, in practice) is still a raised signal.
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}
void EventSignal::clear() {
  std::uint64_t count;
  [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

}  // namespace vorane::platform
