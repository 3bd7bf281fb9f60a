// The link's rings under input-driven traffic, against a plain queue model: the script's
// net_send and net_recv copies at any address and length (inaccessible ones included), the
// network thread's socket-side fills and drains taking partial counts of the pieces offered,
// peer bytes of any value, and the peer's end or reset at any point (nothing more arrives;
// what is waiting is still taken in order). Bytes come out in order and unchanged, at most 8191
// wait, a refused copy moves nothing, and nothing outside a ring or the script's range is
// touched. Also the host text's classification on any bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "net/net.h"
#include "vm/vm.h"

namespace {

using vorane::net::Ring;

void check(bool condition) {
  if (!condition) std::abort();
}

struct Guarded {
  std::uint8_t before[64];
  Ring ring;
  std::uint8_t after[64];
};

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint32_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t u16() { return byte() | byte() << 8; }
};

std::uint32_t script_block = 0;
constexpr std::uint32_t kScriptBytes = 3 * vorane::net::kRingBytes;

// A script address for a length: inside the block, straddling its end or the null page.
std::uint32_t script_address(Input& in, std::uint32_t length) {
  switch (in.byte() % 4) {
    case 0: return 16;  // the null page
    case 1: return 0xFFFFFFF0u;
    default: return script_block + (in.u16() % (kScriptBytes - std::min(length, kScriptBytes) + 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (script_block == 0) {
    vorane::vm::init_address_space();
    script_block = vorane::vm::alloc(kScriptBytes, true);
  }
  Input in{data, size};
  if (in.byte() & 1) {
    const std::string host(reinterpret_cast<const char*>(data), size);
    const auto kind = vorane::net::classify_host(host);
    if (host.empty() || host.size() > 255) check(kind == vorane::net::HostKind::unusable);
    return 0;
  }
  auto guarded = std::make_unique<Guarded>();
  std::memset(guarded->before, 0xA5, sizeof guarded->before);
  std::memset(guarded->after, 0x5A, sizeof guarded->after);
  Ring& ring = guarded->ring;
  std::deque<std::uint8_t> model;  // what waits, in order
  std::uint8_t next_sent = 0;      // the bytes written into the ring count up, so order shows
  bool ended = false;              // the peer's end: the socket side fills no more
  std::uint8_t copy[vorane::net::kRingBytes];

  while (in.more()) {
    const std::uint32_t op = in.byte() % 5;
    const std::uint32_t length = in.u16() % (2 * vorane::net::kRingBytes);
    if (op == 0 || (op == 1 && !ended)) {
      // A fill: the script's net_send (op 0) or the thread's receive from the peer (op 1).
      const std::uint32_t n = std::min(length, ring.free_space());
      if (op == 0) {
        const std::uint32_t address = script_address(in, n);
        for (std::uint32_t i = 0; i < n && vorane::vm::accessible(address, n); ++i)
          vorane::vm::ptr<std::uint8_t>(address)[i] = static_cast<std::uint8_t>(next_sent + i);
        const bool ok = ring.put_from_script(address, n);
        check(ok == (n == 0 || vorane::vm::accessible(address, n)));
        if (!ok) continue;
      } else {
        // The socket takes a partial count of the free pieces it is offered.
        const Ring::Pieces p = ring.free_pieces(n);
        const std::uint32_t taken = p.size() ? in.u16() % (p.size() + 1) : 0;
        for (std::uint32_t i = 0; i < taken; ++i) {
          std::uint8_t* at = i < p.first_size ? p.first + i : p.second + (i - p.first_size);
          *at = static_cast<std::uint8_t>(next_sent + i);
        }
        ring.produced(taken);
        for (std::uint32_t i = 0; i < taken; ++i) model.push_back(static_cast<std::uint8_t>(next_sent++));
        continue;
      }
      for (std::uint32_t i = 0; i < n; ++i) model.push_back(static_cast<std::uint8_t>(next_sent++));
    } else if (op == 2) {
      // The script's net_recv.
      const std::uint32_t n = std::min(length, ring.waiting());
      const std::uint32_t address = script_address(in, n);
      const bool ok = ring.take_to_script(address, n);
      check(ok == (n == 0 || vorane::vm::accessible(address, n)));
      if (!ok) continue;
      for (std::uint32_t i = 0; i < n; ++i) {
        check(vorane::vm::ptr<std::uint8_t>(address)[i] == model.front());
        model.pop_front();
      }
    } else if (op == 3) {
      // The thread's send to the socket: a partial count of the waiting pieces.
      const Ring::Pieces p = ring.waiting_pieces(length);
      const std::uint32_t sent = p.size() ? in.u16() % (p.size() + 1) : 0;
      for (std::uint32_t i = 0; i < sent; ++i) {
        const std::uint8_t b = i < p.first_size ? p.first[i] : p.second[i - p.first_size];
        check(b == model.front());
        model.pop_front();
      }
      ring.consumed(sent);
    } else {
      // The peer ends or resets: nothing more arrives; host copies still drain in order.
      ended = true;
      const std::uint32_t n = ring.take(copy, length);
      for (std::uint32_t i = 0; i < n; ++i) {
        check(copy[i] == model.front());
        model.pop_front();
      }
    }
    check(ring.waiting() == model.size());
    check(ring.waiting() <= 8191);
    check(ring.free_space() == 8191 - ring.waiting());
  }
  for (std::uint8_t b : guarded->before) check(b == 0xA5);
  for (std::uint8_t b : guarded->after) check(b == 0x5A);
  return 0;
}
