// Small Standard MIDI Files built in the tests: tracks of (delta, bytes) events.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vorane::music::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::uint32_t v) {
  // Big-endian: the most significant byte is written first, so 6 becomes 00 00 00 06.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put16(Bytes& b, std::uint32_t v) {
  // Only the low 16 bits are written, high byte first.
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void put_varlen(Bytes& b, std::uint32_t v) {
  std::uint8_t tmp[5];
  int n = 0;
  // Seven bits at a time are collected lowest group first; five slots cover 35 bits, enough for
  // any 32-bit value.
  do tmp[n++] = v & 0x7F, v >>= 7; while (v);
  while (n > 1) b.push_back(static_cast<std::uint8_t>(tmp[--n] | 0x80));
  b.push_back(tmp[0]);
}

// A track's body: its events as written (delta time, then the raw bytes).
struct Track {
  Bytes body;
  // The bytes go in exactly as given, with no checks, so tests can write running status or
  // malformed events on purpose.
  Track& event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
    put_varlen(body, delta);
    body.insert(body.end(), bytes);
    return *this;
  }
  Track& end(std::uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
};

inline Bytes chunk(const char* id, const Bytes& body) {
  // The id must point to at least four characters; the big-endian body length follows it.
  Bytes b(id, id + 4);
  put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The header's track count comes from the vector, and one MTrk chunk is appended per track, in
// order.
inline Bytes smf(int format, int division, const std::vector<Track>& tracks) {
  Bytes header;
  put16(header, static_cast<std::uint32_t>(format));
  put16(header, static_cast<std::uint32_t>(tracks.size()));
  put16(header, static_cast<std::uint32_t>(division));
  Bytes file = chunk("MThd", header);
  for (const Track& t : tracks) {
    const Bytes c = chunk("MTrk", t.body);
    file.insert(file.end(), c.begin(), c.end());
  }
  return file;
}

}  // namespace vorane::music::testing
