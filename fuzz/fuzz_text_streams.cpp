// Text-mode stream reading over arbitrary file bytes: reads of mixed sizes, lines and raw
// seeks, checked against a plain byte-by-byte translation (CR LF is LF, a Ctrl-Z ends the
// data) and against the positions ftell must give.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "files/files.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Translation {
  std::string text;
  std::vector<std::int64_t> raw_after;  // raw offset after each translated byte
};

Translation translate(const std::string& raw) {
  Translation t;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1a') break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    t.text += raw[i];
    t.raw_after.push_back(static_cast<std::int64_t>(i) + 1);
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane::files;
  if (size < 2) return 0;
  // The first byte picks the read sizes; the rest, repeated past one buffer, is the file.
  const std::size_t step = 1 + data[0] % 97;
  std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 0x80) {
    while (raw.size() < kStreamBufferBytes + 64) raw += raw;
  }
  static const std::string path = "/tmp/vorane-fuzz-text-" + std::to_string(::getpid());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << raw;
  const Translation expected = translate(raw);

  std::unique_ptr<Stream> stream = Stream::open(path, *parse_stream_mode("rt"));
  check(stream != nullptr);
  std::string got;
  std::vector<std::uint8_t> buffer(step);
  for (bool line = false;; line = !line) {
    const std::size_t n = line ? stream->read_line(buffer.data(), step) : stream->read(buffer.data(), step);
    if (n == 0) break;
    got.append(reinterpret_cast<const char*>(buffer.data()), n);
    check(got.size() <= expected.text.size());
    check(stream->tell() == expected.raw_after[got.size() - 1]);
  }
  check(got == expected.text);
  // A raw seek into the middle reads on from that raw byte.
  const std::int64_t middle = static_cast<std::int64_t>(raw.size() / 2);
  check(stream->seek(middle, 0) && stream->tell() == middle);
  check(!stream->seek(-1, 0) && stream->tell() == middle);
  const std::string rest = translate(raw.substr(static_cast<std::size_t>(middle))).text;
  std::string again;
  while (const std::size_t n = stream->read(buffer.data(), step)) again.append(reinterpret_cast<const char*>(buffer.data()), n);
  check(again == rest);
  return 0;
}
