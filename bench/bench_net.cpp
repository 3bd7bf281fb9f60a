// The network link over loopback, through the built-ins as a script calls them (script-space
// buffers, the built-in lock around each call), beside a plain blocking-socket client in the
// same binary. Both talk to the same kind of peer thread: a sink that counts, a source that
// writes without pause, an echo. Figures: a stream of 64-byte sends (ours gathers them in the
// ring; the plain client pays a system call each), streams of 8 KiB sends and receives, and a
// 64-byte round trip. A stream's batch ends when the peer has every byte, so the draining is
// timed too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "net/net.h"
#include "vm/vm.h"

namespace {

using namespace vorane;

// The sink counts what it receives, the source sends 8192-byte blocks without pause, and the echo
// counts what it receives and sends each block back.
enum class PeerMode { sink, source, echo };

// One connection's far end on a thread of its own.
class PeerServer {
 public:
  // The address's port is left at zero, so bind takes a free loopback port and getsockname reads
  // it back into `port`. The backlog of one suits the single connection run accepts, and the
  // thread starts last, once the listener exists.
  explicit PeerServer(PeerMode mode) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // stop_ is set before the shutdowns so that, once a blocked accept, recv or send returns, the
  // loop ends rather than going round again. The descriptors are closed only after join, so the
  // thread never uses a closed one.
  ~PeerServer() {
    stop_.store(true);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::close(listener_);
  }
  std::uint16_t port = 0;
  // Bytes taken by recv in sink and echo modes; the source never adds to it.
  std::atomic<std::uint64_t> received{0};

 private:
  // Accepts one connection, then serves it until stop_ is seen or a send or recv returns zero or
  // less. stop_ is checked only between calls, so the destructor's shutdown is what breaks a
  // blocked call. The source sends only the first 8192 bytes of the 64 KiB buffer each time.
  void run() {
    fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd_ < 0) return;
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::vector<char> buffer(1 << 16, 'p');
    while (!stop_.load()) {
      if (mode_ == PeerMode::source) {
        if (::send(fd_, buffer.data(), 8192, MSG_NOSIGNAL) <= 0) return;
        continue;
      }
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      received.fetch_add(static_cast<std::uint64_t>(n));
      if (mode_ == PeerMode::echo && ::send(fd_, buffer.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) <= 0) return;
    }
  }
  PeerMode mode_;
  int listener_ = -1, fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Spins with yields until the peer has counted at least `target` bytes; it has no time limit.
void wait_for(const std::atomic<std::uint64_t>& count, std::uint64_t target) {
  while (count.load() < target) std::this_thread::yield();
}

// Script memory and the built-ins, called as the dispatcher calls them.
struct Script {
  // args takes three words at offsets 0, 4 and 8; buffer is the script-side source and destination
  // of every send and receive.
  std::uint32_t args = 0, host = 0, buffer = 0;
  Script() {
    vm::init_address_space();
    net::start(true);
    args = vm::alloc(16, true);
    host = vm::alloc(16, true);
    buffer = vm::alloc(1 << 16, true);
    vm::write_string(host, "127.0.0.1");
  }
  // The argument words are stored before the lock is taken; the result is signed so that zero or
  // negative results can be told from byte counts.
  std::int32_t call(vm::BuiltinHandler handler, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    vm::store_word(args, a);
    vm::store_word(args + 4, b);
    vm::store_word(args + 8, c);
    std::lock_guard lock(vm::builtin_lock());
    return static_cast<std::int32_t>(handler(vm::Args(args)));
  }
  // State 2 is polled as still connecting; only state 1 afterwards counts as connected.
  bool connect(std::uint16_t port) {
    call(net::bi_net_open, host, port, 0);
    while (call(net::bi_net_state, 0, 0, 0) == 2) std::this_thread::yield();
    return call(net::bi_net_state, 0, 0, 0) == 1;
  }
  // Sends `n` bytes whole, going round while the ring is full.
  void send(std::uint32_t n) {
    // A result of zero or less counts as nothing taken: the loop yields and tries again, so
    // partial sends add up until all `n` bytes are in.
    for (std::uint32_t done = 0; done < n;) {
      const std::int32_t k = call(net::bi_net_send, 0, buffer + done, n - done);
      if (k <= 0) std::this_thread::yield();
      else done += static_cast<std::uint32_t>(k);
    }
  }
  // Loops the same way until `n` bytes have arrived, gathering partial receives at increasing
  // offsets.
  void receive(std::uint32_t n) {
    for (std::uint32_t done = 0; done < n;) {
      const std::int32_t k = call(net::bi_net_recv, 0, buffer + done, n - done);
      if (k <= 0) std::this_thread::yield();
      else done += static_cast<std::uint32_t>(k);
    }
  }
};

// Built on first use and kept to the end, so address space set-up and net::start run once for
// every benchmark in the binary.
Script& script() {
  static Script s;
  return s;
}

// Blocking socket with TCP_NODELAY like the peer's end, so small writes are not held back; results
// go unchecked.
int plain_client(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Goes round partial sends; on any failure it returns with the rest unsent.
void plain_send(int fd, const char* data, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const ssize_t k = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
    if (k <= 0) return;
    done += static_cast<std::size_t>(k);
  }
}

constexpr int kBatch = 256;  // messages per iteration of a stream

// total keeps growing across iterations, and each iteration waits for the sink to reach it, so
// draining is timed. With size 64, each iteration adds 64 × 256 = 16384 bytes; after three, the
// wait ends at 49152.
void stream_vorane(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  Script& s = script();
  PeerServer sink(PeerMode::sink);
  if (!s.connect(sink.port)) return state.SkipWithError("no connection");
  std::uint64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) s.send(size);
    total += std::uint64_t{size} * kBatch;
    wait_for(sink.received, total);
  }
  s.call(net::bi_net_close, 0, 0, 0);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// Same measure as stream_vorane, but each message costs at least one send call.
void stream_plain(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  PeerServer sink(PeerMode::sink);
  const int fd = plain_client(sink.port);
  std::vector<char> data(size, 'd');
  std::uint64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) plain_send(fd, data.data(), size);
    total += size * kBatch;
    wait_for(sink.received, total);
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void BM_send_stream_vorane(benchmark::State& state) { stream_vorane(state); }
void BM_send_stream_plain(benchmark::State& state) { stream_plain(state); }

// Each iteration takes 256 × 8192 bytes, 2 MiB, each block gathered whole by Script::receive.
void BM_receive_stream_vorane(benchmark::State& state) {
  Script& s = script();
  PeerServer source(PeerMode::source);
  if (!s.connect(source.port)) return state.SkipWithError("no connection");
  for (auto _ : state)
    for (int i = 0; i < kBatch; ++i) s.receive(8192);
  s.call(net::bi_net_close, 0, 0, 0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8192 * kBatch);
}

void BM_receive_stream_plain(benchmark::State& state) {
  PeerServer source(PeerMode::source);
  const int fd = plain_client(source.port);
  std::vector<char> data(8192);
  // MSG_WAITALL makes each recv wait for the full 8192 bytes.
  for (auto _ : state)
    for (int i = 0; i < kBatch; ++i) ::recv(fd, data.data(), data.size(), MSG_WAITALL);
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8192 * kBatch);
}

// Each iteration sends 64 bytes and waits until all 64 come back.
void BM_round_trip_vorane(benchmark::State& state) {
  Script& s = script();
  PeerServer echo(PeerMode::echo);
  if (!s.connect(echo.port)) return state.SkipWithError("no connection");
  for (auto _ : state) {
    s.send(64);
    s.receive(64);
  }
  s.call(net::bi_net_close, 0, 0, 0);
}

void BM_round_trip_plain(benchmark::State& state) {
  PeerServer echo(PeerMode::echo);
  const int fd = plain_client(echo.port);
  char data[64] = {};
  // The echoed bytes overwrite data and are sent again on the next round.
  for (auto _ : state) {
    plain_send(fd, data, sizeof data);
    ::recv(fd, data, sizeof data, MSG_WAITALL);
  }
  ::close(fd);
}

// state.range(0) takes each Arg as the message size. Real time is used because the waiting for the
// peer thread would not show in this thread's processor time.
BENCHMARK(BM_send_stream_vorane)->Arg(64)->Arg(8192)->UseRealTime();
BENCHMARK(BM_send_stream_plain)->Arg(64)->Arg(8192)->UseRealTime();
BENCHMARK(BM_receive_stream_vorane)->UseRealTime();
BENCHMARK(BM_receive_stream_plain)->UseRealTime();
BENCHMARK(BM_round_trip_vorane)->UseRealTime();
BENCHMARK(BM_round_trip_plain)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"plain"}); }
