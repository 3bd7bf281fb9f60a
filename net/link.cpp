// The link and its network thread. The thread sleeps in poll on the eventfd, the listening
// socket and each connection (for input while its receive ring has room and the peer has not
// closed, for output while the socket has refused bytes), so an idle link costs nothing and
// a byte queued by net_send leaves at once. System calls run outside the link lock: the thread
// takes the positions under it, sends from or reads into the ring's pieces without it (the
// script's side never touches those bytes meanwhile), then moves the position under it again.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "net/net.h"
#include "net/state.h"

namespace vorane::net {
namespace {

using detail::Link;
using detail::Slot;
using Clock = std::chrono::steady_clock;

detail::State& state = detail::g_state;

// An accept failure that leaves the connection pending (EMFILE, ENFILE, ENOBUFS) would keep the
// listener readable: it is said once and listening pauses this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Connections taken per wake before the other sockets get their turn (a storm of connects).
constexpr int kAcceptsPerWake = 64;

using Lock = std::lock_guard<std::mutex>;

int iov_of(const Ring::Pieces& p, iovec (&iov)[2]) {
  iov[0] = {p.first, p.first_size};
  iov[1] = {p.second, p.second_size};
  return p.second_size ? 2 : 1;
}

// The connection is over (reset, failed send or receive): nothing more is read or sent, the
// bytes already received stay until the script has taken them.
void end_connection(Link& link, Slot& slot, int error) {
  if (error) report_from_link(socket_error_text(error));
  {
    Lock lock(link.lock);
    slot.input_ended = slot.output_ended = true;
  }
  slot.socket.close();
  slot.send_blocked = false;
}

// One non-blocking send of the waiting bytes: the count sent, or −1 with errno set.
ssize_t send_waiting(Link& link, Slot& slot, std::uint32_t& offered) {
  Ring::Pieces p;
  {
    Lock lock(link.lock);
    if (slot.output_ended) return 0;
    p = slot.send->waiting_pieces(kRingBytes);
  }
  offered = p.size();
  if (offered == 0) return 0;
  iovec iov[2];
  msghdr message{};
  message.msg_iov = iov;
  message.msg_iovlen = static_cast<std::size_t>(iov_of(p, iov));
  const ssize_t n = ::sendmsg(slot.socket.fd(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) {
    Lock lock(link.lock);
    slot.send->consumed(static_cast<std::uint32_t>(n));
  }
  return n;
}

// Sends what the socket takes; what it refuses stays in the ring until it is writable.
void flush_sends(Link& link, Slot& slot) {
  while (slot.socket.valid() && !slot.send_blocked) {
    std::uint32_t offered = 0;
    const ssize_t n = send_waiting(link, slot, offered);
    if (offered == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        slot.send_blocked = true;
        return;
      }
      return end_connection(link, slot, errno);
    }
    if (static_cast<std::uint32_t>(n) < offered) slot.send_blocked = true;
  }
}

// Reads what the socket holds into the ring's free space. A full ring pauses reading until
// net_recv makes room; the peer's end (EOF) stops it for good, sending may go on.
void receive(Link& link, Slot& slot) {
  while (slot.socket.valid()) {
    Ring::Pieces p;
    {
      Lock lock(link.lock);
      if (slot.input_ended) return;
      p = slot.receive->free_pieces(kRingBytes);
      if (p.size() == 0) {
        slot.input_paused = true;
        slot.receive_stalled = true;
        return;
      }
    }
    iovec iov[2];
    const ssize_t n = ::readv(slot.socket.fd(), iov, iov_of(p, iov));
    if (n > 0) {
      Lock lock(link.lock);
      slot.receive->produced(static_cast<std::uint32_t>(n));
      if (static_cast<std::uint32_t>(n) < p.size()) return;  // drained for now
      continue;
    }
    if (n == 0) {
      Lock lock(link.lock);
      slot.input_ended = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return;
    return end_connection(link, slot, errno);
  }
}

// Reading again once net_recv has made room in a ring that was full (the bytes are waiting in
// the socket, so there is no readiness to wait for).
void resume_receive(Link& link, Slot& slot) {
  if (!slot.receive_stalled) return;
  {
    Lock lock(link.lock);
    if (slot.input_paused) return;
  }
  slot.receive_stalled = false;
  receive(link, slot);
}

// Whether a built-in called for the thread since `seen` (then the thread goes round again
// rather than sleep). It does not spin waiting for one: on a machine with more runnable threads
// than processors that only takes the processor from the script that would make the call.
bool kicked_since(Link& link, std::uint32_t seen) { return link.kicks.load() != seen || link.stop.load(); }

// The slot's last moments: one more non-blocking send of what its ring holds, the socket
// closed, the rings freed. The script no longer reaches it (open is false).
void release(Link& link, Slot& slot) {
  if (slot.socket.valid()) {
    std::uint32_t offered = 0;
    send_waiting(link, slot, offered);
  }
  slot.socket.close();
  {
    Lock lock(link.lock);
    slot.open = false;
    slot.send.reset();
    slot.receive.reset();
  }
  slot.occupied = false;
  slot.send_blocked = false;
  slot.receive_stalled = false;
  slot.peer.clear();
}

// A connection whose input has ended goes once the script has taken its unread bytes.
void finish_if_drained(Link& link, Slot& slot) {
  if (!slot.occupied) return;
  {
    Lock lock(link.lock);
    if (!slot.input_ended || slot.receive->waiting() != 0) return;
    slot.open = false;
  }
  release(link, slot);
}

// Hands a connected socket to a slot with fresh rings.
void occupy(Link& link, Slot& slot, platform::Socket socket, std::string peer) {
  auto send = std::make_unique<Ring>();
  auto receive = std::make_unique<Ring>();
  slot.socket = std::move(socket);
  slot.peer = std::move(peer);
  slot.occupied = true;
  slot.send_blocked = false;
  slot.receive_stalled = false;
  Lock lock(link.lock);
  slot.send = std::move(send);
  slot.receive = std::move(receive);
  slot.input_ended = slot.output_ended = slot.input_paused = false;
  slot.open = true;
}

struct ListenerState {
  bool failure_said = false;
  Clock::time_point paused_until{};
};

void accept_pending(Link& link, ListenerState& listener) {
  // Slots the script has just drained are free for these connections.
  for (Slot& slot : link.slots) finish_if_drained(link, slot);
  for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
    std::string peer;
    int error = 0;
    platform::Socket socket = platform::accept_connection(link.listener.fd(), &peer, error);
    if (!socket.valid()) {
      if (error == EAGAIN) return;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (!listener.failure_said) report_from_link(socket_error_text(error));
      listener.failure_said = true;
      listener.paused_until = Clock::now() + kAcceptPause;
      return;
    }
    listener.failure_said = false;
    if (!platform::set_zero_linger(socket.fd(), error)) {
      report_from_link(socket_error_text(error));
      continue;  // closed
    }
    platform::tune_connection(socket.fd());
    Slot* free = nullptr;
    for (Slot& slot : link.slots)
      if (!slot.occupied) {
        free = &slot;
        break;
      }
    if (!free) {
      // Closed with a reset; the five go on untouched.
      report_from_link(platform::system_message(platform::SystemMessage::net_too_many_clients));
      continue;
    }
    occupy(link, *free, std::move(socket), std::move(peer));
  }
}

// Whether the thread has work without waiting: bytes to send on a socket that takes them, or
// an ended connection whose bytes are all taken.
bool work_waiting(Link& link, int slots) {
  Lock lock(link.lock);
  for (int i = 0; i < slots; ++i) {
    const Slot& slot = link.slots[i];
    if (!slot.occupied) continue;
    if (slot.input_ended && slot.receive->waiting() == 0) return true;
    if (slot.socket.valid() && !slot.send_blocked && !slot.output_ended && slot.send->waiting() != 0) return true;
  }
  return false;
}

// Goes to sleep unless woken meanwhile: false when the link is stopping.
bool ready_to_sleep(Link& link, int slots) {
  link.wake_requested.store(false);
  return !link.stop.load() && !work_waiting(link, slots);
}

// The connections' loop, for the server's five slots (with the listener) or the client's one.
// Ends when the link is stopped, or for a client when its connection is over.
void serve(Link& link, bool server) {
  const int slots = server ? kServerSlots : 1;
  ListenerState listener;
  std::vector<pollfd> fds;
  std::vector<Slot*> polled;
  for (;;) {
    if (link.stop.load()) break;
    const std::uint32_t seen = link.kicks.load();
    for (int i = 0; i < slots; ++i) {
      if (!link.slots[i].occupied) continue;
      flush_sends(link, link.slots[i]);
      resume_receive(link, link.slots[i]);
      finish_if_drained(link, link.slots[i]);
    }
    if (!server && !link.slots[0].occupied) break;
    if (kicked_since(link, seen) || !ready_to_sleep(link, slots)) continue;

    fds.clear();
    polled.clear();
    fds.push_back({link.signal.fd(), POLLIN, 0});
    int timeout = -1;
    const bool listening = server && Clock::now() >= listener.paused_until;
    if (server && !listening)
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(listener.paused_until - Clock::now()).count());
    if (listening) fds.push_back({link.listener.fd(), POLLIN, 0});
    for (int i = 0; i < slots; ++i) {
      Slot& slot = link.slots[i];
      if (!slot.occupied || !slot.socket.valid()) continue;
      short events = 0;
      {
        Lock lock(link.lock);
        if (!slot.input_ended && !slot.input_paused) events |= POLLIN;
      }
      if (slot.send_blocked) events |= POLLOUT;
      // Neither: not polled at all, so a closed peer's hang-up cannot spin the loop.
      if (events == 0) continue;
      fds.push_back({slot.socket.fd(), events, 0});
      polled.push_back(&slot);
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    link.wake_requested.store(true);
    if (ready < 0) {
      if (errno == EINTR) continue;
      report_from_link(socket_error_text(errno));
      break;
    }
    if (fds[0].revents) link.signal.clear();
    std::size_t next = 1;
    if (listening) {
      if (fds[next].revents) accept_pending(link, listener);
      ++next;
    }
    for (Slot* slot : polled) {
      const pollfd& fd = fds[next++];
      if (fd.revents == 0) continue;
      if ((fd.events & POLLOUT) && (fd.revents & (POLLOUT | POLLERR | POLLHUP))) slot->send_blocked = false;
      if ((fd.events & POLLIN) && (fd.revents & (POLLIN | POLLERR | POLLHUP))) receive(link, *slot);
    }
  }
  for (int i = 0; i < slots; ++i)
    if (link.slots[i].occupied) release(link, link.slots[i]);
  link.listener.close();
}

void run_server(Link& link) {
  serve(link, true);
  link.state.store(0);
}

// ---- the client's connect ----

// Waits until `fd` is ready for `events`; false when the link is asked to stop first.
bool wait_for(Link& link, int fd, short events) {
  for (;;) {
    link.wake_requested.store(false);
    if (link.stop.load()) return false;
    pollfd fds[2] = {{link.signal.fd(), POLLIN, 0}, {fd, events, 0}};
    const int ready = ::poll(fds, 2, -1);
    link.wake_requested.store(true);
    if (ready < 0 && errno != EINTR) return false;
    if (fds[0].revents) link.signal.clear();
    if (link.stop.load()) return false;
    if (fds[1].revents) return true;
  }
}

// A name lookup on a thread of its own, so that closing the link never waits for it; a
// result nobody waits for any more is dropped with the last reference.
struct Lookup {
  platform::EventSignal done;
  std::mutex mutex;
  std::vector<platform::SocketAddress> addresses;
};

std::shared_ptr<Lookup> start_lookup(const std::string& host, std::uint16_t port) {
  auto lookup = std::make_shared<Lookup>();
  if (!lookup->done.valid()) return nullptr;
  try {
    std::thread([lookup, host, port] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_protocol = IPPROTO_TCP;
      addrinfo* found = nullptr;
      const std::string service = std::to_string(port);
      std::vector<platform::SocketAddress> addresses;
      if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
        for (const addrinfo* a = found; a; a = a->ai_next) {
          if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
          platform::SocketAddress address;
          std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
          address.length = a->ai_addrlen;
          addresses.push_back(address);
        }
        ::freeaddrinfo(found);
      }
      {
        Lock lock(lookup->mutex);
        lookup->addresses = std::move(addresses);
      }
      lookup->done.raise();
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return lookup;
}

void report_unresolvable() { report_from_link(platform::system_message(platform::SystemMessage::net_cannot_connect)); }

// Resolves the host and connects to each of its addresses in turn; false after reporting why
// (or silently when the link is stopping).
bool connect_client(Link& link, bool socket_layer, platform::Socket& connected) {
  const HostKind kind = classify_host(link.host);
  if (!socket_layer) {
    // As a socket layer never started would fail.
    if (kind == HostKind::numeric) report_from_link(winsock_text(10093));
    else report_unresolvable();
    return false;
  }
  std::vector<platform::SocketAddress> addresses;
  if (kind == HostKind::numeric) {
    addresses.push_back(*platform::parse_numeric_host(link.host, link.port));
  } else if (kind == HostKind::name) {
    const std::shared_ptr<Lookup> lookup = start_lookup(link.host, link.port);
    if (lookup && !wait_for(link, lookup->done.fd(), POLLIN)) return false;
    if (lookup) {
      Lock lock(lookup->mutex);
      addresses = lookup->addresses;
    }
  }
  if (addresses.empty()) {
    report_unresolvable();
    return false;
  }
  int error = 0;
  for (const platform::SocketAddress& address : addresses) {
    platform::Socket socket;
    error = platform::start_connect(address, socket);
    if (error == EINPROGRESS) {
      if (!wait_for(link, socket.fd(), POLLOUT)) return false;
      error = platform::connect_result(socket.fd());
    }
    if (error == 0) {
      connected = std::move(socket);
      return true;
    }
  }
  report_from_link(socket_error_text(error));
  return false;
}

void run_client(Link& link, bool socket_layer) {
  platform::Socket socket;
  if (connect_client(link, socket_layer, socket)) {
    occupy(link, link.slots[0], std::move(socket), link.host);
    link.state.store(0);  // from here on the open slot answers 1
    serve(link, false);
  }
  link.state.store(0);
}

Slot* script_slot(Link& link, std::int32_t slot) {
  if (link.mode == Mode::client) return &link.slots[0];
  return slot >= 0 && slot < kServerSlots ? &link.slots[slot] : nullptr;
}

}  // namespace

Mode link_mode() { return state.link ? state.link->mode : Mode::none; }

bool open_server(std::uint16_t port) {
  if (!state.started) return false;
  auto link = std::make_unique<Link>();
  if (!link->signal.valid()) {
    report_from_link(socket_error_text(errno));
    return false;
  }
  int error = 0;
  link->listener = platform::listen_on_every_address(port, kListenBacklog, error);
  if (!link->listener.valid()) {
    report_from_link(socket_error_text(error));
    return false;
  }
  link->mode = Mode::server;
  link->state.store(1);
  link->wake_requested.store(true);
  try {
    link->thread = std::thread(run_server, std::ref(*link));
  } catch (const std::system_error&) {
    return false;
  }
  state.link = std::move(link);
  return true;
}

bool open_client(std::string host, std::uint16_t port) {
  auto link = std::make_unique<Link>();
  if (!link->signal.valid()) return false;
  link->mode = Mode::client;
  link->host = std::move(host);
  link->port = port;
  link->state.store(2);
  link->wake_requested.store(true);
  try {
    link->thread = std::thread(run_client, std::ref(*link), state.started);
  } catch (const std::system_error&) {
    return false;
  }
  state.link = std::move(link);
  return true;
}

void close_link() {
  std::unique_ptr<Link> link = std::move(state.link);
  if (!link) return;
  link->stop.store(true);
  link->wake();
  if (link->thread.joinable()) link->thread.join();
}

int link_state() {
  Link* link = state.link.get();
  if (!link) return 0;
  if (link->mode == Mode::client) {
    Lock lock(link->lock);
    if (link->slots[0].open) return 1;
  }
  return link->state.load();
}

std::int32_t send_from_script(std::int32_t slot, std::uint32_t address, std::uint32_t length) {
  Link* link = state.link.get();
  Slot* s = link ? script_slot(*link, slot) : nullptr;
  if (!s) return -1;
  bool wake;
  std::uint32_t n;
  {
    Lock lock(link->lock);
    if (!s->open || s->output_ended) return -1;
    if (static_cast<std::int32_t>(length) <= 0) return 0;
    n = std::min(length, s->send->free_space());
    wake = s->send->waiting() == 0;  // otherwise the thread is sending or waits to
    if (n == 0 || !s->send->put_from_script(address, n)) return 0;
  }
  if (wake) link->wake();
  return static_cast<std::int32_t>(n);
}

std::int32_t receive_to_script(std::int32_t slot, std::uint32_t address, std::uint32_t length) {
  Link* link = state.link.get();
  Slot* s = link ? script_slot(*link, slot) : nullptr;
  if (!s) return -1;
  bool wake = false;
  std::uint32_t n;
  {
    Lock lock(link->lock);
    if (!s->open) return -1;
    if (static_cast<std::int32_t>(length) <= 0) return 0;
    n = std::min(length, s->receive->waiting());
    if (n == 0 || !s->receive->take_to_script(address, n)) return 0;
    if (s->input_paused) {
      s->input_paused = false;
      wake = true;
    }
    if (s->input_ended && s->receive->waiting() == 0) {
      s->open = false;  // the thread frees it
      wake = true;
    }
  }
  if (wake) link->wake();
  return static_cast<std::int32_t>(n);
}

}  // namespace vorane::net
