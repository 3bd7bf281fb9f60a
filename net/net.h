// net — the network link: one TCP link at a time, a server for up to five clients or a
// client of one server. Scripts only copy bytes into and out of 8192-byte rings under the link
// lock; one network thread per open link does every socket call, woken by poll on its sockets
// and an eventfd that the built-ins raise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/vm.h"

namespace vorane::net {

// ---- ring.cpp: the byte rings -----------------------------------------------------------
// 8192 bytes, read and write positions 0–8191: waiting = (write − read) mod 8192, free =
// (read − write − 1) mod 8192, so at most 8191 bytes wait. Copies wrap at the end. A ring is
// not locked itself: its owner holds the link lock around every position change, and the one
// producer and one consumer touch disjoint bytes (the free part, the waiting part).
constexpr std::uint32_t kRingBytes = 8192;

class Ring {
 public:
  std::uint32_t waiting() const { return (write_ - read_) & kMask; }
  std::uint32_t free_space() const { return (read_ - write_ - 1) & kMask; }
  // Up to `limit` bytes as at most two contiguous pieces, in order.
  struct Pieces {
    std::uint8_t* first = nullptr;
    std::uint32_t first_size = 0;
    std::uint8_t* second = nullptr;
    std::uint32_t second_size = 0;
    std::uint32_t size() const { return first_size + second_size; }
  };
  Pieces waiting_pieces(std::uint32_t limit);  // from the read position
  Pieces free_pieces(std::uint32_t limit);     // from the write position
  void consumed(std::uint32_t n) { read_ = (read_ + n) & kMask; }   // n ≤ waiting()
  void produced(std::uint32_t n) { write_ = (write_ + n) & kMask; }  // n ≤ free_space()
  // Host copies: min(n, free) bytes in, min(n, waiting) bytes out; the count moved.
  std::uint32_t put(const void* data, std::uint32_t n);
  std::uint32_t take(void* out, std::uint32_t n);
  // The script's copies: `n` bytes from or to script memory at `address`, all or none (false
  // when the range is not accessible). n ≤ free_space() / waiting().
  bool put_from_script(std::uint32_t address, std::uint32_t n);
  bool take_to_script(std::uint32_t address, std::uint32_t n);

 private:
  static constexpr std::uint32_t kMask = kRingBytes - 1;
  Pieces pieces(std::uint32_t from, std::uint32_t n);
  std::uint8_t bytes_[kRingBytes];
  std::uint32_t read_ = 0, write_ = 0;
};

// ---- messages.cpp: what the link reports ------------------------------------------------
// The text shown for a failed socket call: the WinSock code's text for an errno value
// (platform::winsock_code), "未定义错误" for an errno WinSock has no name for.
std::string_view socket_error_text(int error);
// The text for a WinSock code (10004 …, 11001 …); "未定义错误" for any other.
std::string_view winsock_text(int code);
// Reports a text at level 1 without ever waiting: the reporter's lines are written at once and
// the box is handed to the box poster (without one, shown at once: headless runs write a
// line). While a handed box is not yet answered, further texts go to the log only.
void report_from_link(std::string_view text);
// Installed by the shell: queues show_pending_box on the window thread without waiting.
void set_box_poster(void (*post)());
// Window thread: shows the handed box and takes the next one.
void show_pending_box();

// ---- host_text.cpp: the host a client connects to -----------------------------------------
enum class HostKind {
  numeric,     // an IPv4 or IPv6 address written out
  name,        // to be resolved
  unusable,    // empty, over 255 bytes or holding a NUL: never resolvable
};
constexpr std::size_t kMaxHostBytes = 255;
HostKind classify_host(std::string_view host);

// ---- link.cpp: the link and its network thread -------------------------------------------
constexpr int kServerSlots = 5;
constexpr int kListenBacklog = 5;
enum class Mode { none = 0, server = 1, client = 2 };

// The link's view for the built-ins (all under the link lock inside).
Mode link_mode();
// Server: listens on `port` (1–65535) and starts its thread; false after reporting why.
bool open_server(std::uint16_t port);
// Client: starts the thread that resolves and connects; false when no thread could start.
bool open_client(std::string host, std::uint16_t port);
// Ends the link: a last non-blocking send of what the rings hold, the sockets closed, the
// thread joined. Returns within milliseconds whatever the thread was doing.
void close_link();
// net_state: server 1 while its thread runs; client 1 connected, 2 resolving or connecting.
int link_state();
// The rings of a slot (server 0–4; the client ignores `slot`): −1 when nothing is there, else
// the count moved (0 for a range outside accessible script memory, nothing moved).
std::int32_t send_from_script(std::int32_t slot, std::uint32_t address, std::uint32_t length);
std::int32_t receive_to_script(std::int32_t slot, std::uint32_t address, std::uint32_t length);

// ---- net_builtins.cpp: start-up, shutdown and the five built-ins ----------------------------
// Device start-up: with `enabled` (the Net setting), checks that a TCP socket can be made and
// reports "WinSock の初期化に失敗しました" when not; the run goes on without the network.
void start(bool enabled);
bool started();
// VM cleanup and shutdown: closes the link.
void stop();

std::uint32_t bi_net_open(vm::Args args);
std::uint32_t bi_net_close(vm::Args args);
std::uint32_t bi_net_send(vm::Args args);
std::uint32_t bi_net_recv(vm::Args args);
std::uint32_t bi_net_state(vm::Args args);

}  // namespace vorane::net
