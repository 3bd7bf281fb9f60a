// LZW compression into the compressed format, bit for bit as pack_save has always written it:
// a 35023-slot open-addressed dictionary keyed by (prefix code, next byte), 9-bit codes that
// widen (code 257) each time the next code passes the width limit 511, 1023, …, and a reset
// (code 258) once code 32767 has been assigned.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "files/files.h"
#include "platform/platform.h"

namespace vorane::files {
namespace {

constexpr int kHashSlots = 35023;  // prime, above the 32509 codes one generation can hold
constexpr std::int32_t kLastCode = 32767;
constexpr std::uint32_t kEndCode = 256, kWidenCode = 257, kResetCode = 258;
constexpr std::int32_t kFirstFreeCode = 259;

// A code of -1 marks a free slot, and reset sets only that field, so a free slot's prefix and ch
// are never read.
struct Slot {
  std::int32_t code;    // -1: empty
  std::int32_t prefix;
  std::uint8_t ch;
};

// Packs values most significant bit first into blocks of kBitBufferBytes.
class BitWriter {
 public:
  using Sink = std::function<bool(const std::uint8_t*, std::size_t, bool)>;
  BitWriter(std::uint8_t* buffer, const Sink& sink) : buffer_(buffer), sink_(sink) {}

  // Shifts the low `width` bits of `value` in below the pending bits and emits each whole byte,
  // oldest bits first. Fewer than 8 bits stay pending between calls, so a 32-bit put holds at most
  // 39 bits. The sink gets the same buffer for every block, so it must take the bytes before it
  // returns.
  bool put(std::uint32_t value, int width) {
    bits_ = bits_ << width | value;
    count_ += width;
    while (count_ >= 8) {
      count_ -= 8;
      buffer_[used_++] = static_cast<std::uint8_t>(bits_ >> count_);
      if (used_ == kBitBufferBytes) {
        if (!sink_(buffer_, used_, false)) return false;
        used_ = 0;
      }
    }
    return true;
  }
  // Pads the last byte with zero bits and hands over the final block.
  bool finish() {
    // The final block goes to the sink with last set even when it is empty, as after a put that
    // just filled a block.
    if (count_ > 0 && !put(0, 8 - count_)) return false;
    return sink_(buffer_, used_, true);
  }

 private:
  std::uint8_t* buffer_;
  const Sink& sink_;
  std::uint64_t bits_ = 0;  // the low count_ bits are pending
  int count_ = 0;
  std::size_t used_ = 0;
};

}  // namespace

bool compress(std::span<const std::uint8_t> data,
              const std::function<bool(const std::uint8_t*, std::size_t, bool last)>& sink) {
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kBitBufferBytes]);
  if (!buffer) {
    platform::report_error(kReportLevel, "%s", kMsgOutputBufferNoMemory);
    return false;
  }
  const std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[kHashSlots]);
  if (!slots) {
    platform::report_error(kReportLevel, "%s", kMsgDictionaryNoMemory);
    return false;
  }
  BitWriter out(buffer.get(), sink);
  // Magic and size are 32 bits each with nothing pending, so they make up exactly the 8-byte
  // header.
  if (!out.put(kPackMagic, 32) || !out.put(static_cast<std::uint32_t>(data.size()), 32)) return false;
  // Empty data gives the 8 header bytes plus a 9-bit end code padded to two bytes: 10 bytes.
  if (data.empty()) return out.put(kEndCode, 9) && out.finish();

  std::int32_t next = 0, limit = 0;
  int width = 0;
  auto reset = [&] {
    for (int k = 0; k < kHashSlots; ++k) slots[k].code = -1;
    next = kFirstFreeCode;
    width = 9;
    limit = 511;
  };
  reset();
  std::int32_t prefix = data[0];
  for (std::size_t i = 1; i < data.size(); ++i) {
    const std::uint8_t ch = data[i];
    // The prefix is below 32768 and ch << 7 is at most 32640, so the XOR stays inside the table.
    // Example: prefix 65, ch 66 gives index 8513 and step 26510, so the next probe is 8513 - 26510
    // + 35023 = 17026. Because the size is prime, a fixed step visits every slot.
    int index = prefix ^ (ch << 7);
    const int step = index == 0 ? 1 : kHashSlots - index;
    while (slots[index].code >= 0 && (slots[index].prefix != prefix || slots[index].ch != ch)) {
      index -= step;
      if (index < 0) index += kHashSlots;
    }
    // This string already has a code, so matching goes on from that code without any output.
    if (slots[index].code >= 0) {
      prefix = slots[index].code;
      continue;
    }
    // New string: it gets the next code, the matched prefix is emitted at the current width, and
    // matching restarts from ch alone.
    slots[index] = {next++, prefix, ch};
    if (!out.put(static_cast<std::uint32_t>(prefix), width)) return false;
    prefix = ch;
    // Reset is tested first. After code 32767, next is 32768, which also passes limit 32767, but
    // the reset is sent at 15 bits and no widen is sent. After code 511, next 512 passes limit
    // 511: the widen goes out at 9 bits and later codes use 10.
    if (next > kLastCode) {
      if (!out.put(kResetCode, width)) return false;
      reset();
    } else if (next > limit) {
      if (!out.put(kWidenCode, width)) return false;
      ++width;
      limit = 2 * limit + 1;
    }
  }
  return out.put(static_cast<std::uint32_t>(prefix), width) && out.put(kEndCode, width) && out.finish();
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> file;
  compress(data, [&](const std::uint8_t* bytes, std::size_t n, bool) {
    file.insert(file.end(), bytes, bytes + n);
    return true;
  });
  return file;
}

bool pack_save_file(std::string_view name, std::span<const std::uint8_t> data) {
  const std::string shown = platform::cp932_to_utf8_lossy(name);
  const std::optional<std::string> host = platform::map_script_path(name);
  const int fd = host ? ::open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (fd < 0) {
    platform::report_error(kReportLevel, kMsgCreateFailed, shown.c_str());
    return false;
  }
  const bool written = compress(data, [fd](const std::uint8_t* bytes, std::size_t n, bool last) {
    // Interrupted writes are retried and partial writes go on from where they stopped. A write of
    // 0 bytes counts as a failure so the loop cannot spin.
    while (n > 0) {
      const ssize_t put = ::write(fd, bytes, n);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        platform::report_error(kReportLevel, "%s", last ? kMsgFlushFailed : kMsgBlockWriteFailed);
        return false;
      }
      bytes += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  });
  // A close failure is reported only when writing succeeded, because a failed block has already
  // been reported.
  const bool closed = ::close(fd) == 0;
  if (written && !closed) platform::report_error(kReportLevel, "%s", kMsgFlushFailed);
  return written && closed;
}

}  // namespace vorane::files
