// The rings' arithmetic and the error texts, as tables.
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <vector>

#include "net/net.h"
#include "platform/platform.h"

namespace vorane::net {
namespace {

// Each case: bytes first put and taken (to move both positions), then one put and one take.
struct RingCase {
  const char* name;
  std::uint32_t advance;  // positions start here (put and taken before the case)
  std::uint32_t put, accepted;
  std::uint32_t take, taken;
};

// Each row starts a fresh ring and moves both positions to `advance` by putting and then taking
// that many bytes. The ring is empty again but its start is shifted, so the later put and take
// cross the buffer's end. The expectations treat 8191 as the most the ring holds: "wraps, full"
// starts at 8191 and offers 9000 bytes, and only 8191 are accepted.
TEST(Ring, PutsAndTakesByTheTable) {
  const RingCase cases[] = {
      {"empty ring takes nothing", 0, 0, 0, 100, 0},
      {"10000 into an empty ring: 8191", 0, 10000, 8191, 10000, 8191},
      {"exactly full", 0, 8191, 8191, 8191, 8191},
      {"wraps at the end", 8000, 500, 500, 500, 500},
      {"wraps, full", 8191, 9000, 8191, 9000, 8191},
      {"take less than waiting", 4096, 300, 300, 100, 100},
      {"position at the last byte", 8191, 1, 1, 1, 1},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto ring = std::make_unique<Ring>();
    std::vector<std::uint8_t> scratch(c.advance);
    EXPECT_EQ(ring->put(scratch.data(), c.advance), c.advance);
    EXPECT_EQ(ring->take(scratch.data(), c.advance), c.advance);
    std::vector<std::uint8_t> in(c.put);
    // iota starts at `advance`, so each case has its own byte pattern. Because the type is uint8,
    // the pattern wraps past 255 instead of overflowing.
    std::iota(in.begin(), in.end(), static_cast<std::uint8_t>(c.advance));
    EXPECT_EQ(ring->put(in.data(), c.put), c.accepted);
    EXPECT_EQ(ring->waiting(), c.accepted);
    // `free_space` and `waiting` always sum to 8191, whatever the positions are.
    EXPECT_EQ(ring->free_space(), 8191 - c.accepted);
    std::vector<std::uint8_t> out(c.take);
    ASSERT_EQ(ring->take(out.data(), c.take), c.taken);
    // The first `taken` bytes out must equal the first bytes put, even when they were stored on
    // both sides of the wrap.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.taken, in.begin())) << "bytes out in order";
    EXPECT_EQ(ring->waiting(), c.accepted - c.taken);
  }
}

// Both positions sit at 8100, so 92 free bytes (8100 to 8191) remain before the end, and the other
// 908 of the 1000 come from the start. The storage therefore ends at 8192.
TEST(Ring, PiecesSplitAtTheEnd) {
  auto ring = std::make_unique<Ring>();
  std::vector<std::uint8_t> bytes(8100);
  ring->put(bytes.data(), 8100);
  ring->take(bytes.data(), 8100);
  const Ring::Pieces free = ring->free_pieces(1000);
  EXPECT_EQ(free.first_size, 92u);
  EXPECT_EQ(free.second_size, 908u);
  // `produced` counts the 1000 bytes as written without copying anything. `waiting_pieces` then
  // asks for 5000, is limited to the 1000 waiting, and returns the same two addresses that
  // `free_pieces` handed out.
  ring->produced(1000);
  const Ring::Pieces waiting = ring->waiting_pieces(5000);
  EXPECT_EQ(waiting.size(), 1000u);
  EXPECT_EQ(waiting.first, free.first);
  EXPECT_EQ(waiting.second, free.second);
}

// `socket_error_text` maps an errno to the text of its WinSock counterpart. EPIPE shares the
// ECONNRESET text. ENOENT and 0 have no counterpart and get the fallback text.
TEST(Messages, ErrnoNamesTheWinsockText) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {ECONNREFUSED, "WSAECONNREFUSED 接続が拒否されました"},
      {EADDRINUSE, "WSAEADDRINUSE アドレスがすでに使用中です"},
      {ECONNRESET, "WSAECONNRESET ピア側での接続がリセットされました"},
      {EPIPE, "WSAECONNRESET ピア側での接続がリセットされました"},
      {EAGAIN, "WSAEWOULDBLOCK 操作がブロックされます"},
      {ETIMEDOUT, "WSAETIMEDOUT 接続タイムアウトが発生しました"},
      {EMFILE, "WSAEMFILE ファイルのオープン数が多すぎます"},
      {EHOSTUNREACH, "WSAEHOSTUNREACH ホストへの到達経路が見つかりません"},
      {ENOENT, "未定义错误"},
      {0, "未定义错误"},
  };
  for (const auto& c : cases) EXPECT_EQ(socket_error_text(c.error), c.text) << c.error;
  // `winsock_text` takes WinSock codes directly. 10090 has no entry and falls back like an
  // unmapped errno.
  EXPECT_EQ(winsock_text(10093), "WSANOTINITIALISED Winsockが初期化されていません");
  EXPECT_EQ(winsock_text(11004), "WSANO_DATA 見つかりません");
  EXPECT_EQ(winsock_text(10090), "未定义错误");
}

TEST(Messages, EveryNamedErrnoHasItsOwnCode) {
  // The table's codes are the WinSock ones: 10000 + the BSD number for the socket errors.
  for (int error = 1; error < 134; ++error) {
    // `winsock_code` gives 0 for an errno with no socket counterpart, and those errnos are
    // skipped. Every other errno must land in 10004–10071 and have its own text.
    const int code = platform::winsock_code(error);
    if (code == 0) continue;
    EXPECT_TRUE((code >= 10004 && code <= 10071)) << error;
    EXPECT_NE(winsock_text(code), "未定义错误") << code;
  }
}

// These are namespace-scope globals, so the capture-free lambdas below can update them. `posted`
// counts calls to the poster, and `boxes` holds each text the sink showed.
int posted = 0;
std::vector<std::string> boxes;

TEST(Messages, OneBoxAtATimeGoesToTheWindowThreadTheRestToTheLog) {
  platform::set_message_sink([](std::string_view, std::string_view text, const platform::MessageStyle&) {
    boxes.emplace_back(text);
    return platform::MessageAnswer::ok;
  });
  // With a poster set, a report queues its box and posts once. It is shown only when
  // `show_pending_box` runs.
  set_box_poster([] { ++posted; });
  report_from_link("first");
  report_from_link("second");  // the first box is not answered yet: log only
  EXPECT_EQ(posted, 1);
  EXPECT_TRUE(boxes.empty()) << "nothing is shown on the reporting thread";
  show_pending_box();  // the window thread's turn
  EXPECT_EQ(boxes, std::vector<std::string>{"first"});
  // Once the pending box has been shown, the next report posts again.
  report_from_link("third");
  EXPECT_EQ(posted, 2);
  show_pending_box();
  EXPECT_EQ(boxes, (std::vector<std::string>{"first", "third"}));
  // Without a poster, `report_from_link` calls the sink directly.
  set_box_poster(nullptr);
  report_from_link("headless");  // no window: shown at once, the sink never waits
  EXPECT_EQ(boxes.back(), "headless");
  // The sink is removed so later tests do not write into `boxes`.
  platform::set_message_sink(nullptr);
}

// IPv4 and IPv6 literals are numeric, while five dotted parts make a name. Empty text, more than
// 255 characters, or an embedded NUL is unusable.
TEST(HostText, IsClassified) {
  const struct {
    std::string host;
    HostKind kind;
  } cases[] = {
      {"127.0.0.1", HostKind::numeric}, {"::1", HostKind::numeric}, {"fe80::1:2", HostKind::numeric},
      {"localhost", HostKind::name},    {"1.2.3.4.5", HostKind::name}, {"example.invalid", HostKind::name},
      {"", HostKind::unusable},         {std::string(255, 'a'), HostKind::name},
      {std::string(256, 'a'), HostKind::unusable}, {std::string("a\0b", 3), HostKind::unusable},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_host(c.host), c.kind) << c.host;
}

}  // namespace
}  // namespace vorane::net
