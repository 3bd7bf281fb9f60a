// The link through its built-ins, with plain sockets as the peer, on loopback ports chosen
// free at run time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/net.h"
#include "platform/platform.h"
#include "vm/vm.h"

namespace vorane::net {
namespace {

using namespace std::chrono_literals;

// Messages can arrive from the link's own threads, so the list is guarded.
std::mutex shown_mutex;
std::vector<std::string> shown;

// Records only the text and answers ok; the title and style are ignored.
platform::MessageAnswer capture(std::string_view, std::string_view text, const platform::MessageStyle&) {
  std::lock_guard lock(shown_mutex);
  shown.emplace_back(text);
  return platform::MessageAnswer::ok;
}

bool was_shown(std::string_view text) {
  std::lock_guard lock(shown_mutex);
  for (const std::string& s : shown)
    if (s == text) return true;
  return false;
}

// Polls every millisecond and returns false once the limit passes without done() becoming true.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A port nobody listens on right now (bound, read back, closed).
std::uint16_t free_port() {
  // Binding to port zero lets the system choose a port, which is read back and then released.
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin6_port);
}

// A blocking peer connection to 127.0.0.1:port.
struct Peer {
  // Stays -1 when the connect fails; tests check fd >= 0 first.
  int fd = -1;
  explicit Peer(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  // Takes ownership of an already connected descriptor; the unused bool keeps this overload apart
  // from the port constructor.
  explicit Peer(int accepted, bool) : fd(accepted) {}
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  void send_all(const std::string& bytes) const {
    for (std::size_t at = 0; at < bytes.size();) {
      // MSG_NOSIGNAL makes a write to a closed peer an error instead of a SIGPIPE. The ASSERT
      // leaves only send_all, not the whole test.
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      at += static_cast<std::size_t>(n);
    }
  }
  // Up to `n` bytes, waiting at most 5 s in all; fewer at the end of the stream.
  std::string receive(std::size_t n) const {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      // Short polls let the loop re-check the 5 s deadline.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[65536];
      // Never asks for more than is still wanted, capped at the buffer size.
      const ssize_t got = ::recv(fd, buffer, std::min(n - out.size(), sizeof buffer), 0);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }
  // Whether the engine ended the connection (end of stream or reset) within 5 s.
  bool ended() const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char c;
    // A 0 return (end of stream) or -1 (reset) counts as ended; a byte of data counts as not
    // ended.
    return ::recv(fd, &c, 1, 0) <= 0;
  }
};

// A listener of our own, for the client cases.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  // Binding loopback to port zero lets the system choose the port, which is read back into port.
  explicit Listener(int backlog = 5) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  int accept_one() const {
    pollfd p{fd, POLLIN, 0};
    // -1 when no connection arrives within 5 s.
    if (::poll(&p, 1, 5000) <= 0) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script address space must exist before vm::alloc hands out the block.
    vm::init_address_space();
    platform::set_message_sink(capture);
    {
      std::lock_guard lock(shown_mutex);
      shown.clear();
    }
    // Every test starts with the Net setting on; tests that need it off call start(false)
    // themselves.
    start(true);
    ASSERT_TRUE(started());
    // 128 KiB of script memory: arguments at offset 0, host text at 64, and data from 1024, room
    // enough for the 10000-byte send.
    block_ = vm::alloc(1 << 17, true);
    args_ = block_;
    text_ = block_ + 64;
    buffer_ = block_ + 1024;
  }
  void TearDown() override {
    stop();
    // Turning the setting off after stop leaves the next test's SetUp to turn it on again.
    start(false);
    vm::free(block_);
    platform::set_message_sink(nullptr);
  }

  // Each word is stored as a consecutive 4-byte script argument. The result is read as signed so
  // that -1 shows as -1.
  std::int32_t call(std::uint32_t (*handler)(vm::Args), std::initializer_list<std::uint32_t> words) {
    std::uint32_t at = args_;
    for (std::uint32_t w : words) {
      vm::store_word(at, w);
      at += 4;
    }
    return static_cast<std::int32_t>(handler(vm::Args(args_)));
  }
  // A host address of 0 opens a server on the port.
  std::int32_t open_server(std::uint16_t port) { return call(bi_net_open, {0, port}); }
  std::int32_t open_client(const std::string& host, std::uint32_t port) {
    vm::write_string(text_, host);
    // The host string goes into script memory, and its address is passed as the first argument.
    return call(bi_net_open, {text_, port});
  }
  std::int32_t state() { return call(bi_net_state, {}); }
  std::int32_t send(int slot, const std::string& bytes) {
    vm::write_bytes(buffer_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return call(bi_net_send, {static_cast<std::uint32_t>(slot), buffer_, static_cast<std::uint32_t>(bytes.size())});
  }
  std::int32_t recv_into(int slot, std::uint32_t length) {
    return call(bi_net_recv, {static_cast<std::uint32_t>(slot), buffer_, length});
  }
  // Everything the slot gives within 5 s, up to `n` bytes.
  std::string receive(int slot, std::size_t n) {
    std::string out;
    eventually([&] {
      // Asks for what is still missing, at most 64 KiB per call.
      const std::int32_t got = recv_into(slot, static_cast<std::uint32_t>(std::min<std::size_t>(n - out.size(), 65536)));
      if (got > 0) {
        std::string piece(static_cast<std::size_t>(got), '\0');
        vm::read_bytes(buffer_, piece.data(), static_cast<std::uint32_t>(got));
        out += piece;
      }
      // Ends once n bytes are in or the slot answers -1; otherwise eventually keeps polling for up
      // to 5 s.
      return out.size() >= n || got < 0;
    });
    return out;
  }

  std::uint32_t block_ = 0, args_ = 0, text_ = 0, buffer_ = 0;
};

TEST_F(Link, WithoutALinkThereIsNothingToSendTo) {
  // -1 means there is no connection to use.
  EXPECT_EQ(send(0, "x"), -1);
  EXPECT_EQ(recv_into(0, 10), -1);
  EXPECT_EQ(state(), 0);
  // Closing with nothing open still answers 1.
  EXPECT_EQ(call(bi_net_close, {}), 1);
}

TEST_F(Link, ServerOpenRefusals) {
  EXPECT_EQ(open_server(0), 0) << "port 0";
  EXPECT_EQ(call(bi_net_open, {0, 65536}), 0) << "past 65535, not its low 16 bits";
  EXPECT_EQ(call(bi_net_open, {0, static_cast<std::uint32_t>(-80)}), 0);
  EXPECT_EQ(open_client("127.0.0.1", 0), 0);
  EXPECT_EQ(call(bi_net_open, {16, 80}), 0) << "host without a readable string";
  // A port another server holds: the 10048 text.
  Listener busy;
  // The failure text is matched exactly as the link shows it.
  EXPECT_EQ(open_server(busy.port), 0);
  EXPECT_TRUE(was_shown("WSAEADDRINUSE アドレスがすでに使用中です"));
  // Without the Net setting a server never opens.
  start(false);
  // With the setting off, open refuses and the state stays 0.
  EXPECT_EQ(open_server(free_port()), 0);
  EXPECT_EQ(state(), 0);
}

TEST_F(Link, ServerTakesFiveClientsAndRefusesTheSixth) {
  const std::uint16_t port = free_port();
  ASSERT_EQ(open_server(port), 1);
  // State 1 while a server is open.
  EXPECT_EQ(state(), 1);
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 5; ++i) {
    peers.push_back(std::make_unique<Peer>(port));
    ASSERT_GE(peers.back()->fd, 0);
    // Lowest free slot: the i-th connection is slot i.
    ASSERT_TRUE(eventually([&] { return recv_into(i, 1) == 0; })) << i;
  }
  Peer sixth(port);
  EXPECT_TRUE(sixth.ended());
  // The refusal message comes from the link's thread, so it is waited for.
  EXPECT_TRUE(eventually([] { return was_shown("客户端连接数已超过最大值"); }));
  for (int i = 0; i < 5; ++i) {
    const std::string mine = "client " + std::to_string(i);
    peers[i]->send_all(mine);
    EXPECT_EQ(receive(i, mine.size()), mine);
    // send answers the bytes accepted; "back " adds 5.
    EXPECT_EQ(send(i, "back " + mine), static_cast<std::int32_t>(mine.size() + 5));
    EXPECT_EQ(peers[i]->receive(mine.size() + 5), "back " + mine);
  }
  EXPECT_EQ(send(5, "x"), -1) << "slot 5 is not a slot";
  EXPECT_EQ(send(-1, "x"), -1);
  EXPECT_EQ(call(bi_net_close, {}), 1);
  EXPECT_EQ(state(), 0);
  // Closing the server also ends every accepted connection.
  EXPECT_TRUE(peers[0]->ended());
}

TEST_F(Link, BadScriptRangesMoveNothingAndLoseNothing) {
  const std::uint16_t port = free_port();
  ASSERT_EQ(open_server(port), 1);
  Peer peer(port);
  ASSERT_TRUE(eventually([&] { return recv_into(0, 0) == 0; }));
  // Each refused range answers 0 and sends nothing.
  EXPECT_EQ(call(bi_net_send, {0, buffer_, static_cast<std::uint32_t>(-5)}), 0) << "negative length";
  EXPECT_EQ(call(bi_net_send, {0, 16, 10}), 0) << "null page";
  EXPECT_EQ(call(bi_net_send, {0, 0xFFFFFFF0u, 100}), 0) << "past the space";
  peer.send_all("kept");
  // Gives the link's thread time to move the bytes into the slot's ring.
  std::this_thread::sleep_for(50ms);  // waiting in the ring by now
  EXPECT_EQ(call(bi_net_recv, {0, 16, 4}), 0);
  EXPECT_EQ(call(bi_net_recv, {0, buffer_, static_cast<std::uint32_t>(-1)}), 0);
  // The refused reads left all four bytes in place.
  EXPECT_EQ(receive(0, 4), "kept") << "the refused reads lost nothing";
  // Only the bytes moved must be accessible: 3 waiting, a buffer of 3 at the space's end.
  // Only the bytes moved must be accessible: 3 waiting, 3 bytes before the end of the space.
  peer.send_all("end");
  std::this_thread::sleep_for(50ms);
  const std::uint32_t last3 = static_cast<std::uint32_t>(vm::g_accessible_top.load() - 3);
  // 100 bytes are asked for, but only the 3 waiting are moved, so the buffer's last 3 accessible
  // bytes are enough.
  EXPECT_EQ(call(bi_net_recv, {0, last3, 100}), 3);
  char end[3];
  vm::read_bytes(last3, end, 3);
  EXPECT_EQ(std::string(end, 3), "end");
}

TEST_F(Link, TenThousandBytesFillTheRingTo8191) {
  const std::uint16_t port = free_port();
  ASSERT_EQ(open_server(port), 1);
  Peer peer(port);
  ASSERT_TRUE(eventually([&] { return recv_into(0, 0) == 0; }));
  // The thread drains as fast as we fill, so the first call is the ring's free space, 8191.
  std::string big(10000, '\0');
  // A pattern of i * 7, taken modulo 256, makes a misplaced byte show up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::int32_t first = send(0, big);
  // The remaining 1809 bytes are not sent; only the accepted part is checked at the peer.
  EXPECT_EQ(first, 8191);
  EXPECT_EQ(peer.receive(static_cast<std::size_t>(first)), big.substr(0, static_cast<std::size_t>(first)));
}

TEST_F(Link, AnEndedPeerKeepsItsUnreadBytesUntilTaken) {
  const std::uint16_t port = free_port();
  ASSERT_EQ(open_server(port), 1);
  {
    Peer peer(port);
    peer.send_all("half a mess");
  }  // closed mid-message
  ASSERT_TRUE(eventually([&] { return recv_into(0, 0) == 0; }));
  std::this_thread::sleep_for(50ms);  // the end has been seen by now
  // The first 4 of the 11 unread bytes are still readable after the peer ended.
  EXPECT_EQ(recv_into(0, 4), 4);
  EXPECT_EQ(receive(0, 7), " a mess");
  // Once drained, the ended slot answers -1.
  EXPECT_TRUE(eventually([&] { return recv_into(0, 1) == -1; })) << "drained: the slot is free";
  // The slot is taken again by the next connection.
  Peer next(port);
  // The freed slot 0 goes to the next connection.
  EXPECT_TRUE(eventually([&] { return recv_into(0, 0) == 0; }));
}

TEST_F(Link, AResetKeepsTheBytesAlreadyReceived) {
  const std::uint16_t port = free_port();
  ASSERT_EQ(open_server(port), 1);
  Peer peer(port);
  peer.send_all("before the reset");
  ASSERT_TRUE(eventually([&] { return recv_into(0, 0) == 0; }));
  ASSERT_EQ(receive(0, 6), "before");
  // A zero linger time makes close send a reset instead of a normal end.
  const linger reset{1, 0};
  ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(peer.fd);
  // Keeps the destructor from closing the descriptor a second time.
  peer.fd = -1;
  std::this_thread::sleep_for(50ms);
  // Bytes already received before the reset are still readable.
  EXPECT_EQ(receive(0, 10), " the reset");
  EXPECT_TRUE(eventually([&] { return send(0, "x") == -1; }));
}

TEST_F(Link, APeerThatNeverReadsStallsOnlyItsOwnRing) {
  const std::uint16_t port = free_port();
  ASSERT_EQ(open_server(port), 1);
  // stuck takes slot 0 and live takes slot 1; waiting on slot 1 ensures both are connected.
  Peer stuck(port), live(port);
  ASSERT_TRUE(eventually([&] { return recv_into(1, 0) == 0; }));
  const std::string chunk(8000, 's');
  // The socket buffers fill, then the ring: net_send accepts less and less, never waits.
  const auto start_time = std::chrono::steady_clock::now();
  // Sends to slot 0 repeatedly until it accepts nothing; each call returns at once.
  ASSERT_TRUE(eventually([&] { return send(0, chunk) == 0; }, 20000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, 20s);
  // Slot 1 still sends while slot 0 is full.
  EXPECT_EQ(send(1, "still"), 5);
  EXPECT_EQ(live.receive(5), "still");
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_EQ(call(bi_net_close, {}), 1);
  // Close does not wait for slot 0's unsent data.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
}

TEST_F(Link, ClientConnectsExchangesAndEnds) {
  Listener server;
  // Open answers 1 before the connection completes; the state reaches 1 only once it is connected.
  ASSERT_EQ(open_client("127.0.0.1", server.port), 1);
  Peer peer(server.accept_one(), true);
  ASSERT_GE(peer.fd, 0);
  ASSERT_TRUE(eventually([&] { return state() == 1; }));
  std::string all(256, '\0');
  // All 256 byte values, zero included.
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
  // In client mode the slot is ignored, so 77 still sends.
  EXPECT_EQ(send(77, all), 256) << "a client ignores the slot";
  EXPECT_EQ(peer.receive(256), all);
  peer.send_all(all);
  EXPECT_EQ(receive(0, 256), all);
  ::shutdown(peer.fd, SHUT_RDWR);
  EXPECT_TRUE(eventually([&] { return state() == 0; }));
  EXPECT_EQ(send(0, "x"), -1);
  EXPECT_EQ(recv_into(0, 1), -1);
}

TEST_F(Link, ClientFailuresLeaveStateZeroWithTheirMessage) {
  const struct {
    const char* host;
    bool net;
    const char* message;
  } cases[] = {
      {"127.0.0.1", true, "WSAECONNREFUSED 接続が拒否されました"},
      {"no-such-host.invalid", true, "无法连接到服务器"},
      {"127.0.0.1", false, "WSANOTINITIALISED Winsockが初期化されていません"},
      {"localhost", false, "无法连接到服务器"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.net ? " with Net" : " without Net"));
    start(c.net);
    const std::uint16_t port = free_port();
    // A client open answers 1 even with the setting off or with an unresolvable host; the failure
    // shows only in the state and the message.
    ASSERT_EQ(open_client(c.host, port), 1) << "a client always starts";
    // A longer limit leaves room for the name lookup.
    EXPECT_TRUE(eventually([&] { return state() == 0; }, 10000ms));
    EXPECT_TRUE(eventually([&] { return was_shown(c.message); }));
    EXPECT_EQ(send(0, "x"), -1);
    EXPECT_EQ(link_mode(), Mode::client) << "stays a client link until closed";
    EXPECT_EQ(call(bi_net_close, {}), 1);
  }
  // Over 255 bytes: unresolvable.
  start(true);
  // A 300-character host is expected to fail like an unresolvable name.
  ASSERT_EQ(open_client(std::string(300, 'h'), 80), 1);
  EXPECT_TRUE(eventually([&] { return state() == 0; }));
}

TEST_F(Link, CloseReturnsAtOnceDuringAStalledConnect) {
  // A listener that never accepts, its backlog full: further connects hang in SYN_SENT.
  Listener server(0);
  std::vector<std::unique_ptr<Peer>> filling;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so each connect returns at once instead of waiting to be accepted.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The descriptors are handed to Peer so they are closed when the test ends.
    filling.push_back(std::make_unique<Peer>(fd, true));
  }
  ASSERT_EQ(open_client("127.0.0.1", server.port), 1);
  std::this_thread::sleep_for(200ms);
  // State 2 while the connect is still pending.
  EXPECT_EQ(state(), 2) << "still connecting";
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_EQ(call(bi_net_close, {}), 1);
  // Close returns well inside 200 ms instead of waiting for the pending connect.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 200ms);
  EXPECT_EQ(state(), 0);
}

TEST_F(Link, OpeningAgainClosesTheLinkFirst) {
  const std::uint16_t port = free_port();
  ASSERT_EQ(open_server(port), 1);
  Peer peer(port);
  ASSERT_TRUE(eventually([&] { return recv_into(0, 0) == 0; }));
  // Reopening on the same port answers 1, because the first server was closed before the new one
  // bound.
  ASSERT_EQ(open_server(port), 1) << "the old listener is gone, the port free again";
  EXPECT_TRUE(peer.ended());
  // The old connection's slot is gone with it.
  EXPECT_EQ(recv_into(0, 1), -1);
}

}  // namespace
}  // namespace vorane::net
