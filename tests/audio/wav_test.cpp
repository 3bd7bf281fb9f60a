// WAV reading: PCM against sox's raw copy of the data, Microsoft ADPCM against sox's own decode
// sample for sample, the chunk walk, and headers that must be refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "audio/sound_files.h"
#include "sound_fixture.h"

namespace vorane::audio {
namespace {

using testing_support::have_program;

// Little-endian, low byte first: 0x1234 is written as 34 12.
void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  // Written as two little-endian halves, low half first, so 0x00100000 becomes 00 00 10 00.
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
// Copies exactly four characters and no terminator.
void put_id(std::vector<std::uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

std::int16_t sample_at(const std::vector<std::uint8_t>& pcm, std::size_t i) {
  // The two bytes combine into an int; the cast to int16_t makes values of 0x8000 and up negative.
  return static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
}

// The fields of a small hand-made WAV file; by default a valid mono ADPCM file of 3 blocks.
struct WavFields {
  // A tag of 2 selects Microsoft ADPCM, which alone adds the extension with samples per block and
  // coefficients; a tag of 1 is plain PCM.
  std::uint16_t tag = 2;
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t block_align = 256;
  std::uint16_t bits = 4;
  // A mono block starts with a 7-byte header (predictor, delta and two samples) that carries 2
  // samples; the other 249 bytes hold 498 four-bit codes, so 2 + 498 = 500.
  std::uint16_t samples_per_block = 500;  // the most 256 mono bytes hold
  std::uint16_t coefficient_count = 7;
  // SIZE_MAX leaves the body whole. The basic fields take 16 bytes, the extension size brings it
  // to 18, samples per block to 20, the coefficient count to 22, and each coefficient pair adds 4.
  std::size_t fmt_length = SIZE_MAX;      // cut the fmt body to this many bytes
  // 0 means the body's real size is declared.
  std::uint32_t fmt_declared = 0;         // a size to declare instead of the body's own
  const char* riff = "RIFF";
  const char* wave = "WAVE";
  bool with_fmt = true;
  bool with_data = true;
  // Three whole 256-byte blocks of the default layout.
  std::size_t data_length = 3 * 256;
};

std::vector<std::uint8_t> make_wav(const WavFields& f) {
  std::vector<std::uint8_t> fmt;
  put16(fmt, f.tag);
  put16(fmt, f.channels);
  put32(fmt, f.rate);
  // The byte rate is derived rather than given, and is not what the cases vary.
  put32(fmt, f.rate * f.block_align);
  put16(fmt, f.block_align);
  put16(fmt, f.bits);
  if (f.tag == 2) {
    const std::int16_t standard[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    // The extension size counts the samples-per-block and count fields (4 bytes) plus 4 bytes per
    // coefficient pair.
    put16(fmt, 4 + 4 * f.coefficient_count);
    put16(fmt, f.samples_per_block);
    put16(fmt, f.coefficient_count);
    for (int i = 0; i < f.coefficient_count; ++i) {
      // The index wraps, so a count above 7 repeats the standard pairs.
      put16(fmt, static_cast<std::uint16_t>(standard[i % 7][0]));
      put16(fmt, static_cast<std::uint16_t>(standard[i % 7][1]));
    }
  }
  // The cut may land in the middle of a field, which the header cases rely on.
  fmt.resize(std::min(fmt.size(), f.fmt_length));
  std::vector<std::uint8_t> v;
  put_id(v, f.riff);
  // A placeholder for the RIFF size, patched once the whole file is built.
  put32(v, 0);
  put_id(v, f.wave);
  if (f.with_fmt) {
    put_id(v, "fmt ");
    put32(v, f.fmt_declared ? f.fmt_declared : static_cast<std::uint32_t>(fmt.size()));
    v.insert(v.end(), fmt.begin(), fmt.end());
    // RIFF chunks are padded to an even length; the pad byte is not counted in the declared size.
    if (fmt.size() & 1) v.push_back(0);
  }
  if (f.with_data) {
    put_id(v, "data");
    put32(v, static_cast<std::uint32_t>(f.data_length));
    // Filler bytes of i × 37 mod 251: repeatable and never a constant run.
    for (std::size_t i = 0; i < f.data_length; ++i) v.push_back(static_cast<std::uint8_t>(i * 37 % 251));
  }
  const std::uint32_t riff_size = static_cast<std::uint32_t>(v.size() - 8);
  // The RIFF size counts everything after its own 8-byte id and size field.
  std::memcpy(v.data() + 4, &riff_size, 4);
  return v;
}

TEST(WavHeader, HandMadeFilesOpen) {
  std::unique_ptr<SoundFile> adpcm = SoundFile::open(make_wav({}));
  ASSERT_TRUE(adpcm);
  EXPECT_EQ(adpcm->kind(), SoundFile::Kind::adpcm);
  EXPECT_EQ(adpcm->format().bits, 16);
  // 3 blocks × 500 samples × 2 bytes = 3000 bytes decoded; the length is 1500 × 1000 / 8000 =
  // 187.5, truncated to 187 ms.
  EXPECT_EQ(adpcm->decoded_bytes(), 3u * 500 * 2);
  EXPECT_EQ(adpcm->length_ms(), 3u * 500 * 1000 / 8000);

  // A PCM tag writes no extension, so samples_per_block goes unused and the default 768 data bytes
  // hold 768 / 4 = 192 stereo frames.
  std::unique_ptr<SoundFile> pcm = SoundFile::open(make_wav({.tag = 1, .channels = 2, .rate = 22050, .block_align = 4, .bits = 16}));
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->kind(), SoundFile::Kind::pcm);
  EXPECT_EQ(pcm->format().channels, 2);
  EXPECT_EQ(pcm->format().rate, 22050);
  EXPECT_EQ(pcm->decoded_bytes(), 3u * 256);
  // 192000 / 22050 = 8.7, truncated to 8 ms.
  EXPECT_EQ(pcm->length_ms(), 192u * 1000 / 22050);
}

// Each case changes the valid default file in one respect. The short ADPCM cuts stop after the
// basic 16 bytes, after 20 bytes (extension size and samples per block but no count), and at 22 +
// 24 + 2 = 48, halfway through the seventh pair, which would end at 50.
TEST(WavHeader, DamagedOrUnplayableHeadersAreRefused) {
  struct Case {
    const char* what;
    std::function<void(WavFields&)> change;
  } cases[] = {
      {"not RIFF", [](WavFields& f) { f.riff = "RIFX"; }},
      {"not WAVE", [](WavFields& f) { f.wave = "AVI "; }},
      {"no fmt chunk", [](WavFields& f) { f.with_fmt = false; }},
      {"no data chunk", [](WavFields& f) { f.with_data = false; }},
      {"short fmt", [](WavFields& f) { f.tag = 1, f.bits = 16, f.block_align = 2, f.fmt_length = 14; }},
      {"fmt runs past the file", [](WavFields& f) { f.fmt_declared = 100000; }},
      {"ADPCM fmt without the extension", [](WavFields& f) { f.fmt_length = 16; }},
      {"ADPCM fmt without a coefficient count", [](WavFields& f) { f.fmt_length = 20; }},
      {"ADPCM coefficients cut short", [](WavFields& f) { f.fmt_length = 22 + 4 * 6 + 2; }},
      {"no ADPCM coefficients", [](WavFields& f) { f.coefficient_count = 0; }},
      {"zero rate", [](WavFields& f) { f.rate = 0; }},
      {"rate past int", [](WavFields& f) { f.rate = 0x80000000u; }},
      {"zero channels", [](WavFields& f) { f.channels = 0; }},
      {"three channels", [](WavFields& f) { f.channels = 3; }},
      {"zero block align", [](WavFields& f) { f.block_align = 0; }},
      {"zero samples per block", [](WavFields& f) { f.samples_per_block = 0; }},
      {"one sample more than a block holds", [](WavFields& f) { f.samples_per_block = 501; }},
      {"stereo block more than it holds", [](WavFields& f) { f.channels = 2; f.samples_per_block = 245; }},
      {"block smaller than its headers", [](WavFields& f) { f.channels = 2, f.block_align = 13, f.samples_per_block = 1; }},
      {"PCM of 12 bits", [](WavFields& f) { f.tag = 1, f.bits = 12, f.block_align = 2; }},
      {"PCM of 24 bits", [](WavFields& f) { f.tag = 1, f.bits = 24, f.block_align = 3; }},
      {"PCM zero block align", [](WavFields& f) { f.tag = 1, f.bits = 16, f.block_align = 0; }},
      {"IEEE float", [](WavFields& f) { f.tag = 3, f.bits = 32, f.block_align = 4; }},
      {"IMA ADPCM", [](WavFields& f) { f.tag = 0x11; }},
      {"extensible", [](WavFields& f) { f.tag = 0xFFFE, f.bits = 16, f.block_align = 2; }},
  };
  for (const Case& c : cases) {
    // Each case starts again from the defaults, so only its own change is tested.
    WavFields f;
    c.change(f);
    EXPECT_FALSE(SoundFile::open(make_wav(f))) << c.what;
  }
  // The limits themselves are fine: a stereo 256-byte block holds 244 samples per channel.
  EXPECT_TRUE(SoundFile::open(make_wav({.channels = 2, .samples_per_block = 244})));
  // A stereo header is 14 bytes (two of each field) and carries 2 samples per channel, so a
  // 14-byte block holding exactly 2 is at the limit. With 242 bytes left over, a 256-byte block
  // holds 484 codes, 242 a channel, plus 2 = 244.
  EXPECT_TRUE(SoundFile::open(make_wav({.channels = 2, .block_align = 14, .samples_per_block = 2})));
  // All-zero buffers from empty up to 43 bytes, none of them starting with RIFF, must each be
  // refused without reading past the end.
  for (std::size_t n = 0; n < 44; ++n) EXPECT_FALSE(SoundFile::open(std::vector<std::uint8_t>(n, 0))) << n;
}

TEST(WavHeader, ChunksInAnyOrderWithPadding) {
  // data before fmt, with an odd-sized chunk and its pad byte in between; a second data chunk
  // after them does not count.
  const std::vector<std::uint8_t> pcm = {10, 20, 30, 40, 50};
  std::vector<std::uint8_t> v;
  put_id(v, "RIFF");
  put32(v, 0);
  put_id(v, "WAVE");
  put_id(v, "data");
  // An odd-sized first data chunk, so the walk has to skip its pad byte to find the LIST chunk.
  put32(v, 5);
  v.insert(v.end(), pcm.begin(), pcm.end());
  v.push_back(0xEE);  // pad
  put_id(v, "LIST");
  // The LIST chunk is odd too: 3 bytes and then its pad byte 0xEE.
  put32(v, 3);
  v.insert(v.end(), {'a', 'b', 'c', 0xEE});
  put_id(v, "fmt ");
  put32(v, 16);
  // PCM, mono, 11025 Hz, a byte rate of 11025, block align 1 and 8 bits.
  put16(v, 1), put16(v, 1), put32(v, 11025), put32(v, 11025), put16(v, 1), put16(v, 8);
  put_id(v, "data");
  put32(v, 2);
  v.insert(v.end(), {1, 2});
  std::unique_ptr<SoundFile> f = SoundFile::open(v);
  ASSERT_TRUE(f);
  // 5 rather than 7: only the first data chunk is read.
  EXPECT_EQ(f->decoded_bytes(), 5u);
  std::vector<std::uint8_t> out(8);
  EXPECT_EQ(f->read(out), 5u);
  // The 3 bytes past the end are 128, the silence of unsigned 8-bit samples.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 128, 128, 128}));
}

TEST(WavHeader, DataLongerThanTheFileIsCut) {
  // 16-bit mono PCM with 10 bytes of data, the last 10 bytes of the file.
  WavFields fields{.tag = 1, .block_align = 2, .bits = 16, .data_length = 10};
  std::vector<std::uint8_t> v = make_wav(fields);
  const std::vector<std::uint8_t> data(v.end() - 10, v.end());
  // The data chunk's size field sits just before those 10 bytes, at size - 14; written
  // little-endian, 00 00 10 00 is 0x100000, 1048576 bytes.
  std::memcpy(v.data() + v.size() - 14, "\x00\x00\x10\x00", 4);  // declares 1 MiB
  std::unique_ptr<SoundFile> f = SoundFile::open(v);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->decoded_bytes(), 10u);
  // The buffer is filled with 0xAA so the read must overwrite the 4 bytes past the 10 it returns.
  std::vector<std::uint8_t> out(14, 0xAA);
  EXPECT_EQ(f->read(out), 10u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_EQ(out[12], 0);  // 16-bit silence

  // ADPCM: 2 whole blocks are left, the cut third is dropped.
  std::vector<std::uint8_t> a = make_wav({});
  // The third 256-byte block loses 100 bytes and keeps 156, while the data chunk still declares
  // 768.
  a.resize(a.size() - 100);
  std::unique_ptr<SoundFile> g = SoundFile::open(a);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->decoded_bytes(), 2u * 500 * 2);
}

TEST(Adpcm, GrowingCodesStayClampedWithoutOverflow) {
  // Predictor 0 (256, 0), the largest delta, then code 7 over and over: the delta grows by
  // 614/256 each step and would pass 32 bits; the samples stay at the top.
  std::vector<std::uint8_t> block(256, 0x77);
  // The mono block header: predictor index at byte 0, delta at 1-2, then the two samples at 3-4
  // and 5-6.
  block[0] = 0;
  // The delta grows by a factor of about 2.4 per code, so from 32767 it would pass 2^31 after
  // about 13 steps, well within the block's 498 codes.
  block[1] = 0xFF, block[2] = 0x7F;  // delta 32767
  block[3] = 0, block[4] = 0;        // sample1
  block[5] = 0, block[6] = 0;        // sample2
  const AdpcmCoefficient coefficients[] = {{256, 0}};
  std::vector<std::int16_t> out(500);
  // Arguments: the block, 1 channel, 500 samples, the coefficient table and the output. The first
  // prediction is already 0 + 7 × 32767, clamped to 32767.
  decode_adpcm_block(block, 1, 500, coefficients, out.data());
  // Outputs 0 and 1 are the header's own samples; every decoded code from index 2 on must stay
  // clamped at the top.
  for (std::size_t i = 2; i < out.size(); ++i) ASSERT_EQ(out[i], 32767) << i;
}

// ---- against sox ---------------------------------------------------------------------------

TEST_F(SoundFixture, PcmMatchesTheDataSoxWrote) {
  VORANE_REQUIRE_ORACLE(have_program("sox"), "sox");
  struct Case {
    int rate, channels, bits;
  } cases[] = {{8000, 1, 8}, {11025, 2, 8}, {22050, 1, 16}, {44100, 2, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
    // 1001 frames: an odd data chunk for 8-bit mono, followed by its pad byte.
    ASSERT_TRUE(sh("sox -R -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -n -b " +
                   std::to_string(c.bits) + " in.wav synth 1001s whitenoise vol 0.7 && sox in.wav -t raw in.raw"));
    const std::vector<std::uint8_t> raw = load("in.raw");
    // For example, 44100 Hz stereo 16-bit gives 1001 × 2 × 2 = 4004 bytes.
    ASSERT_EQ(raw.size(), 1001u * c.channels * c.bits / 8);
    std::unique_ptr<SoundFile> f = SoundFile::open(load("in.wav"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind(), SoundFile::Kind::pcm);
    EXPECT_EQ(f->format().rate, c.rate);
    EXPECT_EQ(f->format().channels, c.channels);
    EXPECT_EQ(f->format().bits, c.bits);
    EXPECT_EQ(f->decoded_bytes(), raw.size());
    // At 8000 Hz, 1001 × 1000 / 8000 = 125 ms, truncated.
    EXPECT_EQ(f->length_ms(), 1001u * 1000 / c.rate);
    EXPECT_EQ(read_all(*f, SIZE_MAX), raw);
    std::vector<std::uint8_t> after(3, 1);
    EXPECT_EQ(f->read(after), 0u);
    // A read past the end fills the buffer with silence, 128 for 8-bit and 0 for 16-bit, and
    // returns 0.
    EXPECT_EQ(after, std::vector<std::uint8_t>(3, c.bits == 8 ? 128 : 0));

    // The read position is counted in decoded bytes; 7 bytes before the end, a 10-byte read
    // returns just those 7.
    f->set_read_position(raw.size() - 7);
    std::vector<std::uint8_t> tail(10);
    EXPECT_EQ(f->read(tail), 7u);
    EXPECT_TRUE(std::equal(raw.end() - 7, raw.end(), tail.begin()));
    // A position past the end gives an empty read rather than a failure.
    f->set_read_position(raw.size() + 100);
    EXPECT_EQ(f->read(tail), 0u);
  }
}

// The sox ADPCM file's blocks: where the data starts and how long a block is.
struct AdpcmLayout {
  std::size_t data = 0, block_align = 0, samples_per_block = 0;
};
AdpcmLayout layout_of(const std::vector<std::uint8_t>& wav) {
  AdpcmLayout l;
  // The walk starts at byte 12, after RIFF, its size and WAVE, and steps over each chunk's 8-byte
  // header, its body and an odd chunk's pad byte.
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    const std::uint32_t size = wav[at + 4] | (wav[at + 5] << 8) | (wav[at + 6] << 16) | (std::uint32_t{wav[at + 7]} << 24);
    if (std::memcmp(&wav[at], "fmt ", 4) == 0) {
      // In the fmt body, block align is at offset 12 and samples per block at 18, just after the
      // 2-byte extension size at 16.
      l.block_align = wav[at + 8 + 12] | (wav[at + 8 + 13] << 8);
      l.samples_per_block = wav[at + 8 + 18] | (wav[at + 8 + 19] << 8);
    }
    if (std::memcmp(&wav[at], "data", 4) == 0) {
      l.data = at + 8;
      break;
    }
    at += 8 + size + (size & 1);
  }
  return l;
}

TEST_F(SoundFixture, AdpcmMatchesSoxSampleForSample) {
  VORANE_REQUIRE_ORACLE(have_program("sox"), "sox");
  // sox picks the block size from the rate: 256 bytes a channel up to 11 kHz, then 512, 1024.
  for (int rate : {8000, 11025, 22050, 44100}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, " << channels << " ch");
      ASSERT_TRUE(sh("sox -R -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                     " -n -b 16 in.wav synth 0.7 sine 200:3000 synth 0.7 whitenoise mix vol 0.9"
                     " && sox in.wav -e ms-adpcm a.wav && sox -D a.wav -t raw -e signed-integer -b 16 a.raw"));
      const std::vector<std::uint8_t> wav = load("a.wav");
      const std::vector<std::uint8_t> oracle = load("a.raw");
      const AdpcmLayout l = layout_of(wav);
      std::unique_ptr<SoundFile> f = SoundFile::open(wav);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->kind(), SoundFile::Kind::adpcm);
      EXPECT_EQ(f->format().channels, channels);
      EXPECT_EQ(f->format().bits, 16);
      // Only whole blocks count; the data chunk is taken to run to the end of sox's file.
      const std::size_t blocks = (wav.size() - l.data) / l.block_align;
      // The decoded size of one block, e.g. 500 × 1 × 2 = 1000 bytes for 8000 Hz mono with
      // 256-byte blocks.
      const std::size_t block_bytes = l.samples_per_block * channels * 2;
      EXPECT_EQ(f->decoded_bytes(), blocks * block_bytes);
      EXPECT_EQ(f->length_ms(), blocks * l.samples_per_block * 1000 / rate);
      const std::vector<std::uint8_t> ours = read_all(*f, SIZE_MAX);
      ASSERT_EQ(ours.size(), blocks * block_bytes);
      ASSERT_EQ(oracle.size(), ours.size());
      for (std::size_t i = 0; i < ours.size() / 2; ++i)
        ASSERT_EQ(sample_at(ours, i), sample_at(oracle, i)) << "sample " << i << " of block " << i * 2 / block_bytes;

      // Back into the middle of a block, at an odd byte, and on past the block's end.
      const std::size_t at = block_bytes + block_bytes / 2 + 1;
      // In that 1000-byte example, `at` is 1000 + 500 + 1 = 1501: an odd byte in the second block,
      // and the read then runs on into the third.
      f->set_read_position(at);
      std::vector<std::uint8_t> piece(block_bytes);
      EXPECT_EQ(f->read(piece), block_bytes);
      EXPECT_TRUE(std::equal(piece.begin(), piece.end(), oracle.begin() + static_cast<std::ptrdiff_t>(at)));
      // Past the last block: zeros.
      f->set_read_position(ours.size() - 2);
      std::vector<std::uint8_t> end(6, 0xAA);
      EXPECT_EQ(f->read(end), 2u);
      EXPECT_EQ(end, (std::vector<std::uint8_t>{oracle[oracle.size() - 2], oracle.back(), 0, 0, 0, 0}));
    }
  }
}

TEST_F(SoundFixture, DamagedAdpcmBlocksDecodeAsSoxDecodesThem) {
  VORANE_REQUIRE_ORACLE(have_program("sox"), "sox");
  ASSERT_TRUE(sh("sox -R -r 11025 -c 2 -n -b 16 in.wav synth 0.3 whitenoise vol 0.5 && sox in.wav -e ms-adpcm a.wav"));
  const std::vector<std::uint8_t> clean = load("a.wav");
  const AdpcmLayout l = layout_of(clean);
  // Changes to the header of the second block, at its byte offsets (stereo: predictor
  // indices 0-1, deltas 2-5, newer samples 6-9, older samples 10-13).
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
  } cases[] = {
      {"predictor index past the table", {{0, 200}, {1, 7}}},
      {"negative delta", {{3, 0x80}, {5, 0xFF}}},
      {"largest delta", {{2, 0xFF}, {3, 0x7F}}},
      {"zero delta", {{2, 0}, {3, 0}, {4, 0}, {5, 0}}},
      {"extreme samples", {{6, 0}, {7, 0x80}, {8, 0xFF}, {9, 0x7F}, {10, 0xFF}, {11, 0x7F}, {12, 0}, {13, 0x80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> wav = clean;
    // The offsets are relative to the start of the second block, one block_align past the data's
    // start.
    for (auto [offset, value] : c.bytes) wav[l.data + l.block_align + offset] = value;
    save("d.wav", wav);
    // Whatever sox makes of the damaged block is the reference, so the decode must match sox's
    // handling byte for byte.
    ASSERT_TRUE(sh("sox -D d.wav -t raw -e signed-integer -b 16 d.raw"));
    const std::vector<std::uint8_t> oracle = load("d.raw");
    std::unique_ptr<SoundFile> f = SoundFile::open(wav);
    ASSERT_TRUE(f);
    const std::vector<std::uint8_t> ours = read_all(*f, SIZE_MAX);
    ASSERT_EQ(ours.size(), oracle.size());
    for (std::size_t i = 0; i < ours.size() / 2; ++i) ASSERT_EQ(sample_at(ours, i), sample_at(oracle, i)) << i;
  }
}

TEST_F(SoundFixture, TenSecondsOfAdpcmLastTenSeconds) {
  VORANE_REQUIRE_ORACLE(have_program("sox"), "sox");
  ASSERT_TRUE(sh("sox -R -r 22050 -c 2 -n -b 16 in.wav synth 10 sine 440 && sox in.wav -e ms-adpcm a.wav"));
  std::unique_ptr<SoundFile> f = SoundFile::open(load("a.wav"));
  ASSERT_TRUE(f);
  const std::uint64_t block_ms = 1012 * 1000 / 22050 + 1;  // 1012 samples a block at 22.05 kHz
  // 1012000 / 22050 is 45.9, so block_ms is 46; since whole blocks are counted, a padded last
  // block may add up to that much beyond the 10 s.
  EXPECT_GE(f->length_ms(), 10000u);
  EXPECT_LE(f->length_ms(), 10000u + block_ms);
}

}  // namespace
}  // namespace vorane::audio
