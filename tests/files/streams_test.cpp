// Stream files: text mode against a plain reference translation, raw positions, the mode
// letters, whole elements, failed seeks, interleaved reading and writing, and bad handles and
// ranges.
#include <random>

#include "system_fixture.h"

namespace vorane::files {
namespace {

// The Windows runtime's text-mode reading, byte by byte: CR LF is LF, a Ctrl-Z ends the data.
std::string reference_text_read(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1a') break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

class StreamTest : public FileBuiltinTest {
 protected:
  std::uint32_t open(const std::string& name, const std::string& mode) {
    return call(bi_fopen, {text(name), text(mode)});
  }
};

TEST_F(StreamTest, TextModeReadsMatchTheReferenceAcrossBufferBoundaries) {
  // CRs and CR LFs placed around the 64 KiB fill boundary, lone CRs, and a Ctrl-Z at the end.
  std::mt19937 random(7);
  std::string raw;
  while (raw.size() < 3 * kStreamBufferBytes) {
    const int pick = static_cast<int>(random() % 8);
    raw += pick == 0 ? "\r\n" : pick == 1 ? "\r" : std::string(1, static_cast<char>('a' + random() % 26));
  }
  raw[kStreamBufferBytes - 1] = '\r';
  raw[kStreamBufferBytes] = '\n';
  raw += "\x1atail";
  dir_.write("t.txt", raw);
  const std::string expected = reference_text_read(raw);
  for (std::uint32_t element : {1u, 7u, 4096u, 200000u}) {
    const std::uint32_t stream = open("t.txt", "r");
    const std::uint32_t buffer = block(element);
    std::string got;
    while (const std::uint32_t n = call(bi_fread, {buffer, 1, element, stream})) got += bytes(buffer, n);
    EXPECT_EQ(got, expected) << element;
    // The position stops at the Ctrl-Z, as a raw offset.
    EXPECT_EQ(call(bi_ftell, {stream}), raw.size() - 5) << element;
    EXPECT_EQ(call(bi_fclose, {stream}), 0u);
  }
}

TEST_F(StreamTest, TextModeWritesCrLfAndTellsRawOffsets) {
  std::uint32_t stream = open("w.txt", "w");
  EXPECT_EQ(call(bi_fputs, {text("a\nb\n"), stream}), 0u);
  EXPECT_EQ(call(bi_ftell, {stream}), 6u);
  call(bi_fclose, {stream});
  EXPECT_EQ(file("w.txt"), "a\r\nb\r\n");

  stream = open("w.txt", "rt");
  const std::uint32_t line = block(16);
  EXPECT_EQ(call(bi_fgets, {line, 16, stream}), line);
  EXPECT_EQ(read(line), "a\n");
  EXPECT_EQ(call(bi_ftell, {stream}), 3u);
  // Seeking back to a raw offset reads the same line again.
  EXPECT_EQ(call(bi_fseek, {stream, 0, 0}), 0u);
  call(bi_fgets, {line, 16, stream});
  EXPECT_EQ(read(line), "a\n");
  call(bi_fgets, {line, 16, stream});
  EXPECT_EQ(read(line), "b\n");
  EXPECT_EQ(call(bi_fgets, {line, 16, stream}), 0u);
  call(bi_fclose, {stream});
}

TEST_F(StreamTest, BinaryModesAppendAndUpdate) {
  dir_.write("b.bin", "0123456789");
  std::uint32_t stream = open("b.bin", "ab");
  call(bi_fputs, {text("\nX"), stream});
  call(bi_fclose, {stream});
  EXPECT_EQ(file("b.bin"), "0123456789\nX");

  // r+b: read, write over the middle without a seek in between, read on.
  stream = open("b.bin", "r+bcn");
  const std::uint32_t buffer = block(8);
  EXPECT_EQ(call(bi_fread, {buffer, 2, 2, stream}), 2u);
  EXPECT_EQ(call(bi_fwrite, {text("ab"), 1, 2, stream}), 2u);
  EXPECT_EQ(call(bi_fread, {buffer, 1, 2, stream}), 2u);
  EXPECT_EQ(bytes(buffer, 2), "67");
  EXPECT_EQ(call(bi_ftell, {stream}), 8u);
  call(bi_fclose, {stream});
  EXPECT_EQ(file("b.bin"), "0123ab6789\nX");
}

TEST(StreamModes, LettersAndEncodings) {
  EXPECT_FALSE(parse_stream_mode("x").has_value());
  EXPECT_TRUE(parse_stream_mode("rtb")->text == false);
  EXPECT_FALSE(parse_stream_mode("rb, ccs=utf-8")->text);  // the 't' of "utf" is no mode letter
  EXPECT_TRUE(parse_stream_mode("a+")->read);
}

TEST_F(StreamTest, FreadCountsWholeElementsAndFailedSeeksKeepThePosition) {
  dir_.write("e.bin", "0123456789");
  const std::uint32_t stream = open("e.bin", "rb");
  const std::uint32_t buffer = block(16);
  EXPECT_EQ(call(bi_fread, {buffer, 4, 4, stream}), 2u);  // 10 bytes: two whole elements
  EXPECT_EQ(call(bi_fseek, {stream, 3, 0}), 0u);
  EXPECT_NE(call(bi_fseek, {stream, static_cast<std::uint32_t>(-4), 1}), 0u);
  EXPECT_NE(call(bi_fseek, {stream, 0, 7}), 0u);
  EXPECT_EQ(call(bi_ftell, {stream}), 3u);
  EXPECT_EQ(call(bi_fseek, {stream, static_cast<std::uint32_t>(-2), 2}), 0u);
  EXPECT_EQ(call(bi_ftell, {stream}), 8u);
  call(bi_fclose, {stream});
}

TEST_F(StreamTest, BadStreamsModesAndRangesFail) {
  dir_.write("x.bin", "abc");
  EXPECT_EQ(open("x.bin", "q"), 0u);
  EXPECT_EQ(open("missing.bin", "r"), 0u);
  EXPECT_EQ(open(".", "r"), 0u);  // a folder
  const std::uint32_t stream = open("x.bin", "rb");
  const std::uint32_t buffer = block(16);
  // size × count past 32 bits, a range outside script memory, a null buffer.
  EXPECT_EQ(call(bi_fread, {buffer, 0x10000, 0x10000, stream}), 0u);
  EXPECT_EQ(call(bi_fread, {0xFFFFFFF0u, 1, 16, stream}), 0u);
  EXPECT_EQ(call(bi_fgets, {0, 16, stream}), 0u);
  EXPECT_EQ(call(bi_fgets, {buffer, 0, stream}), 0u);
  // Writing to a read-only stream takes nothing.
  EXPECT_EQ(call(bi_fwrite, {buffer, 1, 3, stream}), 0u);
  EXPECT_EQ(call(bi_fclose, {stream}), 0u);
  // The closed stream, a made-up one, a stream reopened in the same slot.
  EXPECT_EQ(call(bi_fclose, {stream}), 0xFFFFFFFFu);
  EXPECT_EQ(call(bi_ftell, {12345}), 0xFFFFFFFFu);
  const std::uint32_t again = open("x.bin", "rb");
  EXPECT_NE(again, stream);
  EXPECT_EQ(call(bi_fread, {buffer, 1, 3, stream}), 0u);
  EXPECT_EQ(call(bi_fread, {buffer, 1, 3, again}), 3u);
}

TEST_F(StreamTest, AtMost512StreamsAreOpen) {
  dir_.write("m.bin", "m");
  std::vector<std::uint32_t> streams;
  for (int i = 0; i < 512; ++i) streams.push_back(open("m.bin", "rb"));
  EXPECT_EQ(std::count(streams.begin(), streams.end(), 0u), 0);
  EXPECT_EQ(open("m.bin", "rb"), 0u);
  call(bi_fclose, {streams[100]});
  EXPECT_NE(open("m.bin", "rb"), 0u);
}

}  // namespace
}  // namespace vorane::files
