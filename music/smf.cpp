// Our own Standard MIDI File scanner. It checks a whole file image (format 0 or 1, ticks per
// quarter note, optionally wrapped in a RIFF RMID chunk) before the player sees it, and writes
// it out again in the one plain form the player reads: a 6-byte header, every track with an
// explicit status byte on each event, only channel messages, system exclusive messages, tempo
// and end-of-track kept (texts, markers, signatures and escaped F7 packets are dropped, their
// delta times carried to the next event kept). The length is the time of the last event through
// the tempo map, in microseconds.
#include <algorithm>
#include <cstring>

#include "music/music.h"

namespace vorane::music {
namespace {

constexpr std::uint32_t kDefaultTempo = 500000;   // µs per quarter note until the first tempo event
constexpr std::uint32_t kMaxVarlen = 0x0FFFFFFF;  // the largest four-byte variable-length number
constexpr std::size_t kMaxTracks = 128;           // the player keeps no more

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]; }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]; }
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Bytes of one chunk, read with bounds checks; any failure is sticky.
struct Reader {
  const std::uint8_t* p;
  std::size_t size, at = 0;
  bool failed = false;
  bool done() const { return at >= size; }
  int byte() {
    if (at >= size) return failed = true, -1;
    return p[at++];
  }
  // At most four bytes; a fourth with its continuation bit set is an error.
  std::uint32_t varlen() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = byte();
      if (c < 0) return 0;
      value = value << 7 | (c & 0x7F);
      if (!(c & 0x80)) return value;
    }
    failed = true;
    return 0;
  }
  const std::uint8_t* take(std::uint32_t n) {
    if (n > size - at) return failed = true, nullptr;
    const std::uint8_t* q = p + at;
    at += n;
    return q;
  }
};

class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u16(std::uint32_t v) { u8(static_cast<std::uint8_t>(v >> 8)), u8(static_cast<std::uint8_t>(v)); }
  void u32(std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
  void varlen(std::uint32_t v) {
    std::uint8_t tmp[4];
    int n = 0;
    do tmp[n++] = v & 0x7F, v >>= 7; while (v && n < 4);
    while (n > 1) u8(static_cast<std::uint8_t>(tmp[--n] | 0x80));
    u8(tmp[0]);
  }
  // The delta time before the next event written; past four bytes' worth, empty markers carry it.
  void delta(std::uint64_t& pending) {
    while (pending > kMaxVarlen) {
      varlen(kMaxVarlen), u8(0xFF), u8(0x06), u8(0);
      pending -= kMaxVarlen;
    }
    varlen(static_cast<std::uint32_t>(pending));
    pending = 0;
  }
  void raw(const std::uint8_t* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

struct TempoChange {
  std::uint64_t tick;
  std::uint32_t tempo;
};

// One track: its events written to `out` (without the chunk header); the tick of its last event.
bool scan_track(Reader& r, Writer& out, std::vector<TempoChange>& tempos, std::uint64_t& end_tick) {
  std::uint64_t tick = 0, pending = 0;
  int running = 0;  // the channel status in effect; 0 none
  while (!r.done()) {
    const std::uint32_t delta = r.varlen();
    tick += delta;
    pending += delta;
    int status = r.byte();
    if (r.failed) return false;
    if (status < 0x80) {
      if (running == 0) return false;  // running status without a status byte
      --r.at;                          // the byte is the first data byte
      status = running;
    }
    if (status < 0xF0) {
      running = status;
      const int kind = status & 0xF0;
      const int count = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
      const std::uint8_t* data = r.take(static_cast<std::uint32_t>(count));
      if (!data || data[0] >= 0x80 || (count == 2 && data[1] >= 0x80)) return false;
      out.delta(pending);
      out.u8(static_cast<std::uint8_t>(status));
      out.raw(data, static_cast<std::size_t>(count));
      end_tick = tick;
      continue;
    }
    running = 0;  // system exclusive and meta events cancel the running status
    if (status == 0xF0 || status == 0xF7) {
      const std::uint32_t length = r.varlen();
      const std::uint8_t* data = r.failed ? nullptr : r.take(length);
      if (!data) return false;
      end_tick = tick;
      if (status == 0xF7 || length == 0) continue;  // an escape packet is no message of its own
      out.delta(pending);
      out.u8(0xF0);
      out.varlen(length);
      out.raw(data, length);
      continue;
    }
    if (status != 0xFF) return false;  // no other system message belongs in a file
    const int type = r.byte();
    const std::uint32_t length = r.varlen();
    const std::uint8_t* data = r.failed ? nullptr : r.take(length);
    if (!data) return false;
    end_tick = tick;
    if (type == 0x2F) break;  // end of track: what follows in the chunk is not read
    if (type == 0x51) {
      if (length != 3) return false;
      const std::uint32_t tempo = std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
      if (tempo == 0) return false;
      tempos.push_back({tick, tempo});
      out.delta(pending);
      out.u8(0xFF), out.u8(0x51), out.u8(3), out.raw(data, 3);
    }
  }
  if (r.failed) return false;
  out.delta(pending);
  out.u8(0xFF), out.u8(0x2F), out.u8(0);
  return true;
}

}  // namespace

std::optional<MidiFile> scan_midi(std::span<const std::uint8_t> file) {
  const std::uint8_t* p = file.data();
  std::size_t size = file.size();
  // RIFF RMID: the standard file is the "data" chunk's payload.
  if (size >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "RMID", 4) == 0) {
    const std::size_t riff_end = std::min<std::size_t>(size, std::size_t{8} + le32(p + 4));
    std::size_t at = 12;
    bool found = false;
    while (!found && at < riff_end && riff_end - at >= 8) {
      const std::uint32_t length = le32(p + at + 4);
      if (length > riff_end - at - 8) return std::nullopt;
      if (std::memcmp(p + at, "data", 4) == 0) {
        p += at + 8;
        size = length;
        found = true;
      } else {
        at += 8 + std::size_t{length} + (length & 1);
      }
    }
    if (!found) return std::nullopt;
  }
  if (size < 14 || std::memcmp(p, "MThd", 4) != 0) return std::nullopt;
  const std::uint32_t header = be32(p + 4);
  if (header < 6 || header > size - 8) return std::nullopt;
  const std::uint16_t format = be16(p + 8), declared = be16(p + 10), division = be16(p + 12);
  if (format > 1 || declared == 0 || declared > kMaxTracks) return std::nullopt;
  if (division == 0 || (division & 0x8000)) return std::nullopt;  // SMPTE time is not played

  Writer out;
  out.raw(reinterpret_cast<const std::uint8_t*>("MThd"), 4);
  out.u32(6), out.u16(format), out.u16(declared), out.u16(division);
  std::vector<TempoChange> tempos;
  std::uint64_t end_tick = 0;
  std::size_t at = 8 + std::size_t{header};
  for (int found = 0; found < declared;) {
    if (size - at < 8) return std::nullopt;  // fewer tracks than the header says
    const std::uint32_t length = be32(p + at + 4);
    if (length > size - at - 8) return std::nullopt;  // a chunk past the end of the file
    if (std::memcmp(p + at, "MTrk", 4) == 0) {
      Reader r{p + at + 8, length};
      Writer track;
      std::uint64_t track_end = 0;
      if (!scan_track(r, track, tempos, track_end)) return std::nullopt;
      end_tick = std::max(end_tick, track_end);
      out.raw(reinterpret_cast<const std::uint8_t*>("MTrk"), 4);
      out.u32(static_cast<std::uint32_t>(track.bytes.size()));
      out.raw(track.bytes.data(), track.bytes.size());
      ++found;
    }
    at += 8 + std::size_t{length};
  }

  // The tempo map, tracks merged in time (a stable sort keeps each track's order at one tick).
  std::stable_sort(tempos.begin(), tempos.end(), [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  unsigned __int128 quarter_us_ticks = 0;  // Σ Δticks × tempo; / division = µs
  std::uint64_t tick = 0;
  std::uint32_t tempo = kDefaultTempo;
  for (const TempoChange& change : tempos) {
    if (change.tick >= end_tick) break;
    quarter_us_ticks += static_cast<unsigned __int128>(change.tick - tick) * tempo;
    tick = change.tick;
    tempo = change.tempo;
  }
  quarter_us_ticks += static_cast<unsigned __int128>(end_tick - tick) * tempo;
  const unsigned __int128 us = quarter_us_ticks / division;
  MidiFile result;
  result.image = std::move(out.bytes);
  result.length_us = us > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(us);
  result.tracks = declared;
  return result;
}

}  // namespace vorane::music
