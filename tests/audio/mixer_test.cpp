// The mix against a plainly written double-precision mixer: linear interpolation at the
// exact position j × rate / 48000, the loop's end joined to its start, silence past the end of
// a buffer that does not loop, gains 10^(level/2000) with pan attenuating one side.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

struct Voice {
  int channels, bits, rate;
  std::int32_t frequency;  // 0: the format's own
  bool looping;
  std::int32_t volume, pan, master_volume, master_pan;
};

// Samples of a test buffer: a ramp and a sine so that interpolation errors show.
std::vector<std::uint8_t> make_bytes(const Voice& s, int frames) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < s.channels; ++c) {
      const double v = 0.8 * std::sin(0.05 * i + c) * (c ? 1.0 : static_cast<double>(i) / frames);
      if (s.bits == 8) {
        bytes.push_back(static_cast<std::uint8_t>(std::lround(128 + 127 * v)));
      } else {
        const auto w = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767 * v)));
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      }
    }
  return bytes;
}

double sample_at(const Voice& s, const std::vector<std::uint8_t>& bytes, long frame, int channel) {
  const long frames = static_cast<long>(bytes.size()) / (s.channels * s.bits / 8);
  if (frame >= frames) {
    if (!s.looping) return 0;
    frame %= frames;
  }
  const std::size_t index = static_cast<std::size_t>(frame * s.channels + channel);
  if (s.bits == 8) return (bytes[index] - 128.0) / 128.0;
  return static_cast<std::int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8)) / 32768.0;
}

double gain(std::int32_t level) { return level <= -10000 ? 0 : std::pow(10.0, level / 2000.0); }

std::vector<double> reference(const Voice& s, const std::vector<std::uint8_t>& bytes, int out_frames) {
  std::vector<double> out(2 * static_cast<std::size_t>(out_frames));
  const double rate = s.frequency ? s.frequency : s.rate;
  const double left = gain(s.volume) * (s.pan > 0 ? gain(-s.pan) : 1) * gain(s.master_volume) * (s.master_pan > 0 ? gain(-s.master_pan) : 1);
  const double right = gain(s.volume) * (s.pan < 0 ? gain(s.pan) : 1) * gain(s.master_volume) * (s.master_pan < 0 ? gain(s.master_pan) : 1);
  for (int j = 0; j < out_frames; ++j) {
    const double p = j * rate / kOutputRate;
    const long i = static_cast<long>(p);
    const double t = p - i;
    double v[2] = {};
    for (int c = 0; c < s.channels; ++c) v[c] = sample_at(s, bytes, i, c) + (sample_at(s, bytes, i + 1, c) - sample_at(s, bytes, i, c)) * t;
    if (s.channels == 1) v[1] = v[0];
    out[2 * j] = std::clamp(v[0] * left, -1.0, 1.0);
    out[2 * j + 1] = std::clamp(v[1] * right, -1.0, 1.0);
  }
  return out;
}

TEST(Mixer, MatchesTheReference) {
  const Voice setups[] = {
      {1, 16, 22050, 0, true, 0, 0, 0, 0},
      {2, 16, 44100, 0, false, -600, 1500, 0, 0},
      {2, 8, 11025, 0, true, 0, -2500, -300, 700},
      {1, 8, 48000, 0, false, -1000, 0, 0, -10000},
      {1, 16, 22050, 100, true, 0, 0, 0, 0},     // the slowest rate
      {2, 16, 44100, 100000, true, 0, 0, 0, 0},  // the fastest
      {1, 16, 7000, 0, false, 0, 10000, 0, 0},   // left silent
  };
  for (const Voice& s : setups) {
    Mixer mixer;
    const int frames = 3000;
    const std::vector<std::uint8_t> bytes = make_bytes(s, frames);
    auto buffer = mixer.create_buffer({s.channels, s.rate, s.bits}, static_cast<std::uint32_t>(bytes.size()), true);
    ASSERT_TRUE(buffer);
    buffer->write(0, bytes);
    buffer->set_volume_level(s.volume);
    buffer->set_pan_level(s.pan);
    buffer->set_frequency(s.frequency);
    mixer.set_master_volume_level(s.master_volume);
    mixer.set_master_pan_level(s.master_pan);
    buffer->play(s.looping);
    const int out_frames = 20000;
    std::vector<float> out(2 * out_frames);
    // Uneven pieces, as a device asks for them.
    for (int done = 0, piece = 1; done < out_frames; piece = piece * 7 % 1013 + 1) {
      const int n = std::min(piece, out_frames - done);
      mixer.render(out.data() + 2 * done, static_cast<std::size_t>(n));
      done += n;
    }
    const std::vector<double> expected = reference(s, bytes, out_frames);
    double worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - expected[i]));
    EXPECT_LT(worst, 2e-4) << s.channels << "ch " << s.bits << "-bit " << s.rate << " Hz at " << s.frequency;
    // Past its last frame a buffer that does not loop has stopped.
    const bool past_end = static_cast<long>(out_frames) * (s.frequency ? s.frequency : s.rate) / kOutputRate > frames;
    EXPECT_EQ(buffer->playing(), s.looping || !past_end);
  }
}

TEST(Mixer, CursorVolumeFocusAndRelease) {
  Mixer mixer;
  auto buffer = mixer.create_buffer({1, 24000, 16}, 2 * 24000, false);  // one second
  ASSERT_TRUE(buffer);
  std::vector<std::uint8_t> loud(2 * 24000);
  for (std::size_t i = 0; i < loud.size(); i += 2) loud[i + 1] = 0x40;  // 0.5
  buffer->write(0, loud);
  EXPECT_EQ(buffer->frequency(), 24000);
  buffer->set_play_cursor(2 * 12000 + 1);  // whole frames only
  EXPECT_EQ(buffer->play_cursor(), 2u * 12000);
  buffer->play(false);
  std::vector<float> out(2 * 4800);
  mixer.render(out.data(), 4800);  // 0.1 s at half the output rate: 2400 source frames
  EXPECT_EQ(buffer->play_cursor(), 2u * (12000 + 2400));
  EXPECT_FLOAT_EQ(out[2 * 100], 0.5f);
  // Without global focus an inactive application hears nothing, but the cursor runs.
  mixer.set_application_active(false);
  mixer.render(out.data(), 4800);
  EXPECT_EQ(out[2 * 100], 0.0f);
  EXPECT_EQ(buffer->play_cursor(), 2u * (12000 + 4800));
  mixer.set_application_active(true);
  // Stop keeps the cursor; the end of a buffer that does not loop rewinds it.
  buffer->stop();
  mixer.render(out.data(), 4800);
  EXPECT_EQ(buffer->play_cursor(), 2u * (12000 + 4800));
  buffer->play(false);
  for (int i = 0; i < 20; ++i) mixer.render(out.data(), 4800);
  EXPECT_FALSE(buffer->playing());
  EXPECT_EQ(buffer->play_cursor(), 0u);
  // A released buffer is no longer heard.
  buffer->play(true);
  mixer.release(buffer);
  mixer.render(out.data(), 4800);
  EXPECT_EQ(out[2 * 100], 0.0f);
  // Formats the mix cannot play.
  EXPECT_FALSE(mixer.create_buffer({3, 22050, 16}, 600, true));
  EXPECT_FALSE(mixer.create_buffer({1, 22050, 12}, 600, true));
  EXPECT_FALSE(mixer.create_buffer({2, 22050, 16}, 3, true));
}

}  // namespace
}  // namespace vorane::audio
