// The 8192-byte rings between the scripts and the network thread. One slot is always left
// empty so that equal positions mean an empty ring; every copy is at most two pieces, up to
// the end of the buffer and then from its start.
#include <algorithm>
#include <cstring>

#include "net/net.h"

namespace vorane::net {

Ring::Pieces Ring::pieces(std::uint32_t from, std::uint32_t n) {
  Pieces p;
  p.first = bytes_ + from;
  p.first_size = std::min(n, kRingBytes - from);
  if (n > p.first_size) {
    p.second = bytes_;
    p.second_size = n - p.first_size;
  }
  return p;
}

Ring::Pieces Ring::waiting_pieces(std::uint32_t limit) { return pieces(read_, std::min(limit, waiting())); }
Ring::Pieces Ring::free_pieces(std::uint32_t limit) { return pieces(write_, std::min(limit, free_space())); }

std::uint32_t Ring::put(const void* data, std::uint32_t n) {
  const Pieces p = free_pieces(n);
  if (p.size() == 0) return 0;
  std::memcpy(p.first, data, p.first_size);
  if (p.second_size) std::memcpy(p.second, static_cast<const std::uint8_t*>(data) + p.first_size, p.second_size);
  produced(p.size());
  return p.size();
}

std::uint32_t Ring::take(void* out, std::uint32_t n) {
  const Pieces p = waiting_pieces(n);
  if (p.size() == 0) return 0;
  std::memcpy(out, p.first, p.first_size);
  if (p.second_size) std::memcpy(static_cast<std::uint8_t*>(out) + p.first_size, p.second, p.second_size);
  consumed(p.size());
  return p.size();
}

bool Ring::put_from_script(std::uint32_t address, std::uint32_t n) {
  if (n == 0) return true;
  if (!vm::accessible(address, n)) return false;
  const Pieces p = free_pieces(n);
  vm::read_bytes(address, p.first, p.first_size);
  if (p.second_size) vm::read_bytes(address + p.first_size, p.second, p.second_size);
  produced(p.size());
  return true;
}

bool Ring::take_to_script(std::uint32_t address, std::uint32_t n) {
  if (n == 0) return true;
  if (!vm::accessible(address, n)) return false;
  const Pieces p = waiting_pieces(n);
  vm::write_bytes(address, p.first, p.first_size);
  if (p.second_size) vm::write_bytes(address + p.first_size, p.second, p.second_size);
  consumed(p.size());
  return true;
}

}  // namespace vorane::net
