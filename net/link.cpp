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
#include <utility>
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

using Turn = Slot::Turn;

int iov_of(const Ring::Pieces& p, iovec (&iov)[2]) {
  iov[0] = {p.first, p.first_size};
  iov[1] = {p.second, p.second_size};
  return p.second_size ? 2 : 1;
}

// One non-blocking send of a ring's pieces, or one read into them: the count, or −1 with errno.
ssize_t send_pieces(int fd, const Ring::Pieces& p) {
  iovec iov[2];
  msghdr message{};
  message.msg_iov = iov;
  message.msg_iovlen = static_cast<std::size_t>(iov_of(p, iov));
  return ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}
ssize_t read_pieces(int fd, const Ring::Pieces& p) {
  iovec iov[2];
  return ::readv(fd, iov, iov_of(p, iov));
}

bool is_transient(int error) { return error == EAGAIN || error == EINTR; }

// Under the link lock, after either side's send of `offered` bytes: what left is consumed, a
// short send marks the socket as refusing, and the turn is given back.
void settle_send(Slot& slot, ssize_t sent, std::size_t offered) {
  if (sent > 0) slot.send->consumed(static_cast<std::uint32_t>(sent));
  slot.refused = sent < static_cast<ssize_t>(offered);
  slot.send_turn = Turn::none;
}

// Closes the slot's socket once the script's side is out of it (its calls never block, so the
// wait is microseconds).
void close_socket(Link& link, Slot& slot) {
  for (;;) {
    {
      Lock lock(link.lock);
      slot.fd = -1;
      if (slot.send_turn != Turn::script && slot.receive_turn != Turn::script) break;
    }
    std::this_thread::yield();
  }
  slot.socket.close();
}

// The connection is over (reset, failed send or receive): nothing more is read or sent, the
// bytes already received stay until the script has taken them.
void end_connection(Link& link, Slot& slot, int error) {
  if (error) report_from_link(socket_error_text(error));
  {
    Lock lock(link.lock);
    slot.input_ended = slot.output_ended = true;
  }
  close_socket(link, slot);
  slot.send_blocked = false;
}

// A failure the script's side met on the socket ends the connection here, where it is said.
void end_on_failure(Link& link, Slot& slot) {
  int error;
  {
    Lock lock(link.lock);
    error = std::exchange(slot.failure, 0);
  }
  if (error != 0 && slot.socket.valid()) end_connection(link, slot, error);
}

// One non-blocking send of the waiting bytes: the count sent, or −1 with errno set.
// Nothing is offered while the script's side is sending: it wakes the thread for what it leaves.
ssize_t send_waiting(Link& link, Slot& slot, std::uint32_t& offered) {
  Ring::Pieces p;
  offered = 0;
  {
    Lock lock(link.lock);
    if (slot.output_ended || slot.send_turn != Turn::none) return 0;
    p = slot.send->waiting_pieces(kRingBytes);
    if (p.size() == 0) return 0;
    slot.send_turn = Turn::thread;
  }
  offered = p.size();
  const ssize_t n = send_pieces(slot.socket.fd(), p);
  const int error = errno;
  {
    Lock lock(link.lock);
    settle_send(slot, n, offered);
  }
  errno = error;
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
      if (slot.input_ended || slot.receive_turn != Turn::none) return;
      p = slot.receive->free_pieces(kRingBytes);
      if (p.size() == 0) {
        slot.input_paused = true;
        slot.receive_stalled = true;
        return;
      }
      slot.receive_turn = Turn::thread;
    }
    const ssize_t n = read_pieces(slot.socket.fd(), p);
    const int error = errno;
    {
      Lock lock(link.lock);
      slot.receive_turn = Turn::none;
      if (n > 0) slot.receive->produced(static_cast<std::uint32_t>(n));
      if (n == 0) slot.input_ended = true;
    }
    if (n > 0) {
      if (static_cast<std::uint32_t>(n) < p.size()) return;  // drained for now
      continue;
    }
    if (n == 0 || error == EAGAIN) return;
    if (error == EINTR) continue;
    return end_connection(link, slot, error);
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
  close_socket(link, slot);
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
  slot.send_turn = slot.receive_turn = Turn::none;
  slot.fd = slot.socket.fd();
  slot.refused = slot.last_put_large = false;
  slot.failure = 0;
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

// Whether the thread has work without waiting: bytes to send on a socket that takes them (unless
// the script's side is sending them), an ended connection whose bytes are all taken, or a
// failure the script's side met.
bool work_waiting(Link& link, int slots) {
  Lock lock(link.lock);
  for (int i = 0; i < slots; ++i) {
    const Slot& slot = link.slots[i];
    if (!slot.occupied) continue;
    if (slot.input_ended && slot.receive->waiting() == 0) return true;
    if (slot.failure != 0) return true;
    if (slot.socket.valid() && !slot.send_blocked && !slot.output_ended && slot.send_turn != Turn::script &&
        slot.send->waiting() != 0)
      return true;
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
      end_on_failure(link, link.slots[i]);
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

// The script's side sends the ring's bytes itself once they reach half a ring: the ring has
// gathered what it can, and a hand-off to the thread and back costs more than the call. Smaller
// sends gather while the thread sends. Under the link lock, the script's side holds the turn.
constexpr std::uint32_t kSendHereBytes = kRingBytes / 2;

// One send on the script's thread; true when the thread must look (bytes left, or a failure).
bool send_here(Link& link, Slot& slot, int fd, const Ring::Pieces& waiting) {
  const ssize_t sent = send_pieces(fd, waiting);
  const int error = sent < 0 ? errno : 0;
  Lock lock(link.lock);
  settle_send(slot, sent, waiting.size());
  if (error != 0 && !is_transient(error)) slot.failure = error;
  return slot.send->waiting() != 0 || slot.failure != 0;
}

// One read into a ring that was full, on the script's thread rather than after a hand-off. A
// ring filled again stays paused; otherwise the thread polls for the rest (or sees the end or
// the failure). True when the thread must look.
bool refill_here(Link& link, Slot& slot, int fd, const Ring::Pieces& room) {
  const ssize_t got = read_pieces(fd, room);
  const int error = got < 0 ? errno : 0;
  Lock lock(link.lock);
  slot.receive_turn = Turn::none;
  if (got > 0) slot.receive->produced(static_cast<std::uint32_t>(got));
  if (got == static_cast<ssize_t>(room.size())) return false;
  slot.input_paused = false;
  if (got == 0) slot.input_ended = true;
  if (error != 0 && !is_transient(error)) slot.failure = error;
  return true;
}

// Under the link lock: an ended connection whose bytes are all taken is closed to the script
// (the thread frees it); true when it was.
bool close_if_drained(Slot& slot) {
  if (!slot.input_ended || slot.receive->waiting() != 0 || !slot.open) return false;
  slot.open = false;
  return true;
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
  bool wake = false;
  std::uint32_t n;
  int fd = -1;
  Ring::Pieces waiting;
  {
    Lock lock(link->lock);
    if (!s->open || s->output_ended) return -1;
    if (static_cast<std::int32_t>(length) <= 0) return 0;
    n = std::min(length, s->send->free_space());
    const bool was_empty = s->send->waiting() == 0;  // otherwise the thread is sending or waits to
    if (n == 0 || !s->send->put_from_script(address, n)) return 0;
    // The tail of a large message goes the same way: handed to the thread, it would race the
    // next message's send for the socket.
    const bool tail = was_empty && s->last_put_large;
    s->last_put_large = n >= kSendHereBytes;
    if ((s->send->waiting() >= kSendHereBytes || tail) && s->fd >= 0 && s->send_turn == Turn::none && !s->refused) {
      s->send_turn = Turn::script;
      fd = s->fd;
      waiting = s->send->waiting_pieces(kRingBytes);
    } else {
      wake = was_empty;
    }
  }
  if (fd >= 0) wake = send_here(*link, *s, fd, waiting);
  if (wake) link->wake();
  return static_cast<std::int32_t>(n);
}

std::int32_t receive_to_script(std::int32_t slot, std::uint32_t address, std::uint32_t length) {
  Link* link = state.link.get();
  Slot* s = link ? script_slot(*link, slot) : nullptr;
  if (!s) return -1;
  bool wake = false;
  std::uint32_t n;
  int fd = -1;
  Ring::Pieces room;
  {
    Lock lock(link->lock);
    if (!s->open) return -1;
    if (static_cast<std::int32_t>(length) <= 0) return 0;
    n = std::min(length, s->receive->waiting());
    if (n > 0 && !s->receive->take_to_script(address, n)) return 0;
    if (s->input_paused) {
      // The socket holds what the full ring could not take.
      if (n < length && s->fd >= 0 && s->receive_turn == Turn::none) {
        s->receive_turn = Turn::script;
        fd = s->fd;
        room = s->receive->free_pieces(kRingBytes);
      } else if (n > 0) {
        s->input_paused = false;
        wake = true;
      }
    }
    wake |= close_if_drained(*s);
  }
  if (fd >= 0) {
    wake = refill_here(*link, *s, fd, room);
    Lock lock(link->lock);
    const std::uint32_t more = std::min(length - n, s->receive->waiting());
    if (more > 0 && s->receive->take_to_script(address + n, more)) n += more;
    wake |= close_if_drained(*s);
  }
  if (wake) link->wake();
  return static_cast<std::int32_t>(n);
}

}  // namespace vorane::net
