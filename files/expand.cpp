// The bit reader and LZW expansion of the compressed format.
// The dictionary keeps, for each code, where its string first appeared in the output and how
// long it is: every string a code names has already been written once (a prefix's output
// followed by the next output's first byte), so expanding a code is one copy from earlier
// output, never a walk of prefix links. Codes are checked against the next free code before
// use, so no chain can loop or reach an unassigned entry.
#include <algorithm>
#include <cstring>
#include <new>

#include "files/files.h"

namespace vorane::files {
namespace {

// Streams from the compressor never pass 15 bits; a wider code is damage.
constexpr int kMaxWidth = 16;
constexpr std::uint32_t kDictionarySize = std::uint32_t{1} << kMaxWidth;
constexpr std::uint32_t kEndCode = 256, kWidenCode = 257, kResetCode = 258, kFirstFreeCode = 259;

std::uint32_t load_be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

BitReader::BitReader(Fill fill) : fill_(std::move(fill)), buffer_(kBitBufferBytes) {}

BitReader::BitReader(std::span<const std::uint8_t> bytes) : next_(bytes.data()), end_(bytes.data() + bytes.size()) {}

bool BitReader::refill() {
  if (!fill_) return false;
  const std::size_t got = fill_(buffer_.data(), buffer_.size());
  if (got == 0) return false;
  next_ = buffer_.data();
  end_ = next_ + got;
  return true;
}

bool BitReader::read(int width, std::uint32_t& value) {
  if (count_ < width && end_ - next_ >= 4) {  // one load tops up 32 bits
    bits_ = bits_ << 32 | load_be32(next_);
    next_ += 4;
    count_ += 32;
  }
  while (count_ < width) {
    if (next_ == end_ && !refill()) return false;
    bits_ = bits_ << 8 | *next_++;
    count_ += 8;
  }
  count_ -= width;
  value = static_cast<std::uint32_t>((bits_ >> count_) & ((std::uint64_t{1} << width) - 1));
  return true;
}

std::uint64_t expansion_bound(std::uint64_t stream_bytes) {
  // The j-th code after a reset names a string of at most j bytes (each entry is one byte
  // longer than an older string), and no string is longer than the dictionary is deep.
  const std::uint64_t codes = stream_bytes * 8 / 9;
  const std::uint64_t deepest = kDictionarySize;
  if (codes <= deepest) return codes * (codes + 1) / 2;
  return deepest * (deepest + 1) / 2 + (codes - deepest) * deepest;
}

bool expand_codes(BitReader& reader, std::span<std::uint8_t> out) {
  // Entry k describes code 259 + k; it grows as codes are assigned, so a short stream never
  // pays for a full dictionary.
  struct Entry {
    std::uint32_t start, length;
  };
  std::vector<Entry> entries;
  try {
    entries.reserve(4096);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::uint8_t* const bytes = out.data();
  const std::size_t size = out.size();
  std::size_t position = 0;

  for (;;) {  // one pass per dictionary generation
    entries.clear();
    std::uint32_t next = kFirstFreeCode;
    int width = 9;
    std::uint32_t code;
    if (!reader.read(width, code) || code == kEndCode) return position == size;
    if (code > 0xFF || position >= size) return false;
    std::size_t previous_start = position, previous_length = 1;
    bytes[position++] = static_cast<std::uint8_t>(code);

    for (;;) {
      if (!reader.read(width, code) || code == kEndCode) return position == size;
      if (code == kWidenCode) {
        if (++width > kMaxWidth) return false;
        continue;
      }
      if (code == kResetCode) break;
      if (code > next || next >= kDictionarySize) return false;

      std::size_t string_length;
      if (code <= 0xFF) {
        string_length = 1;
        if (position >= size) return false;
        bytes[position] = static_cast<std::uint8_t>(code);
      } else if (code == next) {
        // Not yet in the dictionary: the previous string followed by its own first byte.
        string_length = previous_length + 1;
        if (string_length > size - position) return false;
        std::memcpy(bytes + position, bytes + previous_start, previous_length);
        bytes[position + previous_length] = bytes[previous_start];
      } else {
        const Entry& e = entries[code - kFirstFreeCode];
        string_length = e.length;
        if (string_length > size - position) return false;
        std::memcpy(bytes + position, bytes + e.start, string_length);
      }
      try {
        entries.push_back({static_cast<std::uint32_t>(previous_start), static_cast<std::uint32_t>(previous_length + 1)});
      } catch (const std::bad_alloc&) {
        return false;
      }
      ++next;
      previous_start = position;
      previous_length = string_length;
      position += string_length;
    }
  }
}

std::optional<std::vector<std::uint8_t>> expand(std::span<const std::uint8_t> file) {
  if (file.size() < kPackHeaderBytes || load_be32(file.data()) != kPackMagic) return std::nullopt;
  const std::uint32_t declared = load_be32(file.data() + 4);
  if (declared > expansion_bound(file.size() - kPackHeaderBytes)) return std::nullopt;
  std::vector<std::uint8_t> out;
  try {
    out.resize(declared);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  BitReader reader(file.subspan(kPackHeaderBytes));
  if (!expand_codes(reader, out)) return std::nullopt;
  return out;
}

}  // namespace vorane::files
