// RIFF WAVE in memory: the `fmt ` and `data` chunks found by walking the chunk list, PCM read
// by copying, Microsoft ADPCM decoded a block at a time from the block under the read position.
#include <algorithm>
#include <cstring>

#include "audio/sound_files.h"

namespace vorane::audio {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagAdpcm = 2;
// Offsets in the `fmt ` body: the common fields take 16 bytes (tag, channels, rate, bytes per
// second, block align, bits); ADPCM's extension size, samples per block and coefficient count
// follow, then the coefficient pairs from byte 22.
constexpr std::size_t kFmtBase = 16;
constexpr std::size_t kAdpcmCoefficients = 22;

struct Header {
  std::uint16_t tag = 0;
  int channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
  std::uint16_t samples_per_block = 0;
  std::vector<AdpcmCoefficient> coefficients;
  std::size_t data_offset = 0;  // bytes into the image
  std::size_t data_size = 0;    // bytes present, the declared size cut at the image's end
};

// Reads and checks the `fmt ` chunk body; false for anything this reader will not play.
bool parse_fmt(const std::uint8_t* f, std::size_t size, Header& h) {
  if (size < kFmtBase) return false;
  h.tag = le16(f);
  h.channels = le16(f + 2);
  h.rate = le32(f + 4);
  h.block_align = le16(f + 12);
  h.bits = le16(f + 14);
  // The rate must also fit PcmFormat's int.
  if (h.channels < 1 || h.channels > 2 || h.rate == 0 || h.rate > 0x7FFFFFFF || h.block_align == 0) return false;
  if (h.tag == kTagPcm) return h.bits == 8 || h.bits == 16;
  if (h.tag != kTagAdpcm || size < kAdpcmCoefficients) return false;
  h.samples_per_block = le16(f + 18);
  const std::size_t count = le16(f + 20);
  if (count == 0 || size < kAdpcmCoefficients + 4 * count) return false;
  // Every block starts with a 7-byte header per channel.
  if (h.block_align < 7 * h.channels || h.samples_per_block == 0 ||
      h.samples_per_block > adpcm_max_samples_per_block(h.block_align, h.channels))
    return false;
  h.coefficients.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* c = f + kAdpcmCoefficients + 4 * i;
    h.coefficients[i] = {static_cast<std::int16_t>(le16(c)), static_cast<std::int16_t>(le16(c + 2))};
  }
  return true;
}

// Walks the chunks after "RIFF" size "WAVE": each an id and a size, word-padded, in any order.
// The first `fmt ` and the first `data` count; a `data` chunk running past the image is cut to
// the bytes present, any other chunk that would leave the image ends the walk.
bool parse_riff(const std::vector<std::uint8_t>& image, Header& h) {
  const std::size_t size = image.size();
  const std::uint8_t* p = image.data();
  if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return false;
  bool have_fmt = false, have_data = false;
  std::uint64_t at = 12;
  while (at + 8 <= size && !(have_fmt && have_data)) {
    const std::uint8_t* chunk = p + at;
    const std::uint64_t body = at + 8;
    const std::uint64_t length = le32(chunk + 4);
    const bool inside = body + length <= size;
    if (std::memcmp(chunk, "data", 4) == 0 && !have_data) {
      h.data_offset = static_cast<std::size_t>(body);
      h.data_size = static_cast<std::size_t>(inside ? length : size - body);
      have_data = true;
    } else if (!inside) {
      break;
    } else if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_fmt) {
      if (!parse_fmt(p + body, static_cast<std::size_t>(length), h)) return false;
      have_fmt = true;
    }
    at = body + length + (length & 1);
  }
  return have_fmt && have_data;
}

class WavFile final : public SoundFile {
 public:
  WavFile(std::vector<std::uint8_t> image, Header header) : image_(std::move(image)), h_(std::move(header)) {
    if (h_.tag == kTagAdpcm) {
      blocks_ = h_.data_size / h_.block_align;
      block_bytes_ = std::uint64_t{h_.samples_per_block} * static_cast<std::uint64_t>(h_.channels) * 2;
    }
  }

  Kind kind() const override { return adpcm() ? Kind::adpcm : Kind::pcm; }
  PcmFormat format() const override {
    return {h_.channels, static_cast<int>(h_.rate), adpcm() ? 16 : h_.bits};
  }
  std::uint64_t decoded_bytes() const override { return adpcm() ? blocks_ * block_bytes_ : h_.data_size; }
  std::uint64_t length_ms() const override {
    const std::uint64_t frames =
        adpcm() ? blocks_ * h_.samples_per_block : h_.data_size / static_cast<std::uint64_t>(format().block_align());
    return frames * 1000 / h_.rate;
  }

  std::size_t read(std::span<std::uint8_t> out) override {
    const std::size_t got = adpcm() ? read_adpcm(out) : read_pcm(out);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), silence());
    return got;
  }

  void set_read_position(std::uint64_t bytes) override {
    position_ = bytes;
    cached_block_ = kNoBlock;
  }

 private:
  static constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

  bool adpcm() const { return h_.tag == kTagAdpcm; }
  std::uint8_t silence() const { return !adpcm() && h_.bits == 8 ? 128 : 0; }

  std::size_t read_pcm(std::span<std::uint8_t> out) {
    if (position_ >= h_.data_size) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), h_.data_size - position_));
    std::memcpy(out.data(), image_.data() + h_.data_offset + position_, n);
    position_ += n;
    return n;
  }

  std::size_t read_adpcm(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t block = position_ / block_bytes_;
      if (block >= blocks_) break;
      if (block != cached_block_) {
        decoded_.resize(static_cast<std::size_t>(block_bytes_ / 2));
        const std::span<const std::uint8_t> bytes(image_.data() + h_.data_offset + block * h_.block_align,
                                                  h_.block_align);
        decode_adpcm_block(bytes, h_.channels, h_.samples_per_block, h_.coefficients, decoded_.data());
        cached_block_ = block;
      }
      const std::uint64_t offset = position_ % block_bytes_;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, block_bytes_ - offset));
      // Samples are little-endian 16-bit in the output whatever the machine.
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t byte = offset + i;
        const auto sample = static_cast<std::uint16_t>(decoded_[static_cast<std::size_t>(byte / 2)]);
        out[done + i] = static_cast<std::uint8_t>(byte & 1 ? sample >> 8 : sample);
      }
      done += n;
      position_ += n;
    }
    return done;
  }

  std::vector<std::uint8_t> image_;
  Header h_;
  std::uint64_t position_ = 0;  // in decoded bytes
  std::uint64_t blocks_ = 0;       // whole ADPCM blocks in the data
  std::uint64_t block_bytes_ = 0;  // decoded bytes per ADPCM block
  std::uint64_t cached_block_ = kNoBlock;
  std::vector<std::int16_t> decoded_;  // the block cached_block_ decodes to
};

}  // namespace

std::unique_ptr<SoundFile> open_wav(std::vector<std::uint8_t> image) {
  Header header;
  if (!parse_riff(image, header)) return nullptr;
  return std::make_unique<WavFile>(std::move(image), std::move(header));
}

}  // namespace vorane::audio
