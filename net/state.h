// The network folder's process-wide state: the one link (or none), the start-up check's
// outcome and the box the link's reports hand to the window thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/net.h"
#include "platform/platform.h"

namespace vorane::net::detail {

// One connection's rings and flags. The fields above the line are guarded by the link lock;
// the ones below belong to the network thread alone.
struct Slot {
  bool open = false;          // net_send and net_recv reach it
  bool input_ended = false;   // the peer closed, reset or failed: nothing more is read
  bool output_ended = false;  // sends fail: net_send gives -1
  bool input_paused = false;  // the receive ring was full: net_recv wakes the thread when it makes room
  std::unique_ptr<Ring> send, receive;
  // Either side may make a direction's socket call, the script's side only for a ring's worth at
  // once (a large send, a refill of a ring that was full), which saves a hand-off to the thread
  // and back. Whoever holds a direction's turn makes its call; the other side leaves it. The
  // thread closes the socket only after taking `fd` away and seeing no turn of the script's.
  enum class Turn : std::uint8_t { none, thread, script };
  Turn send_turn = Turn::none, receive_turn = Turn::none;
  int fd = -1;              // the connection's socket for the script's side; -1 once it closes
  bool refused = false;     // the last send took less than offered: the thread waits for room
  bool last_put_large = false;  // net_send's last call put half a ring or more
  int failure = 0;          // an errno the script's side met, for the thread to report and end on
  // ----
  bool occupied = false;      // the thread holds the connection (until its unread bytes are taken)
  bool send_blocked = false;  // the socket took less than offered: wait until it is writable
  bool receive_stalled = false;  // reading stopped at a full ring: go on once net_recv made room
  platform::Socket socket;
  std::string peer;           // numeric address text
};

struct Link {
  Mode mode = Mode::none;
  std::mutex lock;  // the link lock: ring positions, the guarded slot fields, copies; no system call under it
  Slot slots[kServerSlots];
  platform::EventSignal signal;          // raised by the built-ins and by close
  std::atomic<bool> wake_requested{false};  // true while the thread is awake or already signalled
  std::atomic<std::uint32_t> kicks{0};      // counts the built-ins' calls for the thread
  std::atomic<bool> stop{false};
  std::atomic<int> state{0};             // net_state's answer
  std::thread thread;
  // server
  platform::Socket listener;
  // client
  std::string host;
  std::uint16_t port = 0;

  // Wakes the thread unless it is awake already or a signal is on its way.
  void wake() {
    kicks.fetch_add(1);
    if (!wake_requested.exchange(true)) signal.raise();
  }
};

struct Notices {
  std::mutex mutex;
  void (*post)() = nullptr;
  bool box_pending = false;
  std::string text;
};

struct State {
  std::unique_ptr<Link> link;
  bool started = false;  // the start-up check passed with Net on
  Notices notices;
};
extern State g_state;

}  // namespace vorane::net::detail
