// Ogg Vorbis through vorbisfile, reading the image in memory through our own callbacks.
// Decodes to 16-bit signed little-endian; the format is the first link's, and a chained link
// that changes channels or rate ends the sound there.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "audio/sound_files.h"

namespace vorane::audio {
namespace {

// ov_read fails in a row this often (holes, damaged packets) before the sound counts as ended.
constexpr int kMaxFailures = 64;
// The most bytes asked of ov_read at once; it returns at most one packet's worth anyway.
constexpr std::size_t kMaxRequest = 1 << 16;
// A damaged last granule position can claim up to 2^63 samples. Past 2^40 (over 250 days at
// 48 kHz) the total counts as unknown, so decoded_bytes() stays far from 64-bit overflow in
// the callers' sums.
constexpr std::uint64_t kMostSamples = std::uint64_t{1} << 40;

class OggFile final : public SoundFile {
 public:
  explicit OggFile(std::vector<std::uint8_t> image) : image_(std::move(image)) {}
  ~OggFile() override {
    if (opened_) ov_clear(&vf_);
  }
  OggFile(const OggFile&) = delete;
  OggFile& operator=(const OggFile&) = delete;

  bool open() {
    const ov_callbacks callbacks{&OggFile::read_cb, &OggFile::seek_cb, &OggFile::close_cb, &OggFile::tell_cb};
    // On failure vorbisfile has already cleared vf_ itself.
    if (ov_open_callbacks(this, &vf_, nullptr, 0, callbacks) != 0) return false;
    opened_ = true;
    const vorbis_info* info = ov_info(&vf_, 0);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || info->rate > INT_MAX) return false;
    channels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    // What plays: the links up to the first that changes channels or rate.
    std::uint64_t total = 0;
    for (int link = 0; link < ov_streams(&vf_) && same_format(link); ++link) {
      const ogg_int64_t samples = ov_pcm_total(&vf_, link);
      if (samples < 0 || static_cast<std::uint64_t>(samples) > kMostSamples - total) {
        total = 0;  // not known, or past what any sound holds
        break;
      }
      total += static_cast<std::uint64_t>(samples);
    }
    total_ = total;
    // Opening a chain leaves the decoder in its last link: start again from the first.
    if (ov_streams(&vf_) > 1 && ov_raw_seek(&vf_, 0) != 0) return false;
    if (const vorbis_comment* vc = ov_comment(&vf_, 0)) {
      for (int i = 0; i < vc->comments; ++i) {
        const char* text = vc->user_comments[i];
        const int length = vc->comment_lengths[i];
        if (text && length >= 8 && std::memcmp(text, "COMMENT=", 8) == 0) {
          comment_.emplace(text + 8, static_cast<std::size_t>(length - 8));
          break;
        }
      }
    }
    return true;
  }

  Kind kind() const override { return Kind::ogg; }
  PcmFormat format() const override { return {channels_, rate_, 16}; }
  std::uint64_t decoded_bytes() const override { return total_ * static_cast<std::uint64_t>(channels_) * 2; }
  std::uint64_t length_ms() const override { return total_ * 1000 / static_cast<std::uint64_t>(rate_); }
  std::uint64_t total_samples() const override { return total_; }
  std::optional<std::string> comment() const override { return comment_; }

  std::size_t read(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size() && pending_at_ < pending_size_) out[done++] = pending_[pending_at_++];
    const std::size_t frame = static_cast<std::size_t>(channels_) * 2;
    int failures = 0;
    while (done < out.size() && !ended_) {
      // ov_read gives whole frames only: the last part-frame of a request decodes into
      // pending_ and the rest of that frame waits for the next read.
      const bool partial = out.size() - done < frame;
      char* to = partial ? reinterpret_cast<char*>(pending_) : reinterpret_cast<char*>(out.data() + done);
      const std::size_t want = partial ? frame : std::min(out.size() - done, kMaxRequest);
      int link = 0;
      const long got = ov_read(&vf_, to, static_cast<int>(want), /*bigendianp=*/0, /*word=*/2, /*sgned=*/1, &link);
      if (got == 0) {
        ended_ = true;
      } else if (got < 0) {
        if (++failures >= kMaxFailures) ended_ = true;
      } else if (link != 0 && !same_format(link)) {
        ended_ = true;  // what came back belongs to the other link: drop it
      } else {
        failures = 0;
        const std::size_t n = std::min(static_cast<std::size_t>(got), want);
        if (partial) {
          pending_size_ = n;
          pending_at_ = 0;
          while (done < out.size() && pending_at_ < pending_size_) out[done++] = pending_[pending_at_++];
        } else {
          done += n;
        }
      }
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::uint8_t{0});
    return done;
  }

  bool seek_sample(std::uint64_t sample) override {
    if (sample > static_cast<std::uint64_t>(std::numeric_limits<ogg_int64_t>::max())) return false;
    if (ov_pcm_seek(&vf_, static_cast<ogg_int64_t>(sample)) != 0) return false;
    ended_ = false;
    pending_size_ = pending_at_ = 0;
    return true;
  }

 private:
  bool same_format(int link) {
    const vorbis_info* info = ov_info(&vf_, link);
    return info && info->channels == channels_ && info->rate == rate_;
  }

  static std::size_t read_cb(void* to, std::size_t size, std::size_t count, void* source) {
    auto* self = static_cast<OggFile*>(source);
    if (size == 0) return 0;
    const std::size_t left = self->image_.size() - self->cursor_;
    const std::size_t bytes = count > left / size ? left : size * count;
    if (bytes > 0) std::memcpy(to, self->image_.data() + self->cursor_, bytes);
    self->cursor_ += bytes;
    return bytes / size;
  }
  static int seek_cb(void* source, ogg_int64_t offset, int whence) {
    auto* self = static_cast<OggFile*>(source);
    const auto size = static_cast<ogg_int64_t>(self->image_.size());
    ogg_int64_t base;
    switch (whence) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = static_cast<ogg_int64_t>(self->cursor_); break;
      case SEEK_END: base = size; break;
      default: return -1;
    }
    // base is within 0..size, so the bounds hold without overflow.
    if (offset < -base || offset > size - base) return -1;
    self->cursor_ = static_cast<std::size_t>(base + offset);
    return 0;
  }
  static int close_cb(void*) { return 0; }  // the image belongs to the OggFile
  static long tell_cb(void* source) { return static_cast<long>(static_cast<OggFile*>(source)->cursor_); }

  std::vector<std::uint8_t> image_;
  std::size_t cursor_ = 0;
  OggVorbis_File vf_{};
  bool opened_ = false;
  int channels_ = 0;
  int rate_ = 0;
  std::uint64_t total_ = 0;
  std::optional<std::string> comment_;
  bool ended_ = false;
  std::uint8_t pending_[4] = {};  // one frame decoded past a request's end
  std::size_t pending_size_ = 0;
  std::size_t pending_at_ = 0;
};

}  // namespace

std::unique_ptr<SoundFile> open_ogg(std::vector<std::uint8_t> image) {
  auto file = std::make_unique<OggFile>(std::move(image));
  if (!file->open()) return nullptr;
  return file;
}

}  // namespace vorane::audio
