// The mixer's voices: a source read at its own rate, resampled against a double-precision
// reference, scaled by its gain, standing still while paused, and scaled by the master volume
// only when it is music.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

// A sine in the left channel and a ramp in the right; `limit` frames in all (then dry).
class TestSource final : public VoiceSource {
 public:
  // With the default limit of SIZE_MAX the source never runs dry, and each frame depends only on
  // its index, so a test can recompute any frame it was handed.
  explicit TestSource(std::size_t limit = SIZE_MAX) : limit_(limit) {}
  // The sine advances 0.03 rad a frame, so it changes by at most 0.5 × 0.03 = 0.015 between
  // neighbouring frames, and every frame differs enough from the next to expose an off-by-one.
  static float left(std::size_t i) { return static_cast<float>(0.5 * std::sin(0.03 * static_cast<double>(i))); }
  // A ramp that repeats every 200 frames, from -0.25 at i = 0 up to 199/400 - 0.25 = 0.2475 at i =
  // 199.
  static float right(std::size_t i) { return static_cast<float>(i % 200) / 400.0f - 0.25f; }
  std::size_t read(float* stereo, std::size_t frames) override {
    // Hands out at most `limit_ - next_` frames; once `next_` reaches `limit_` it returns 0, and
    // raising `limit_` later resumes from the same `next_`.
    const std::size_t n = std::min(frames, limit_ - next_);
    for (std::size_t i = 0; i < n; ++i, ++next_) {
      stereo[2 * i] = left(next_);
      stereo[2 * i + 1] = right(next_);
    }
    return n;
  }
  // Left public so tests can see how far the voice has read and can rewind the source.
  std::size_t next_ = 0;
  std::size_t limit_;
};

TEST(Voices, ResampleAgainstTheReference) {
  for (int rate : {48000, 44100, 22050, 32000, 96000}) {
    Mixer mixer;
    TestSource source;
    auto voice = mixer.open_voice(source, rate, VoiceKind::cd);
    ASSERT_TRUE(voice);
    voice->set_gain(0.75f);
    OfflineOut out(mixer);
    std::vector<float> got = out.render(1000);  // several blocks, one odd-sized
    const std::vector<float> more = out.render(333);
    got.insert(got.end(), more.begin(), more.end());
    for (std::size_t j = 0; j < got.size() / 2; ++j) {
      // Output frame j sits at source position j × rate / kOutputRate; the reference interpolates
      // linearly between source frames i and i + 1 with the fraction t.
      const double p = static_cast<double>(j) * rate / kOutputRate;
      const auto i = static_cast<std::size_t>(p);
      const double t = p - static_cast<double>(i);
      const double l = TestSource::left(i) + (TestSource::left(i + 1) - TestSource::left(i)) * t;
      const double r = TestSource::right(i) + (TestSource::right(i + 1) - TestSource::right(i)) * t;
      // The 0.75 is the gain set above, which for a cd voice is applied without the master volume.
      ASSERT_NEAR(got[2 * j], 0.75 * l, 1e-5) << "rate " << rate << " frame " << j;
      ASSERT_NEAR(got[2 * j + 1], 0.75 * r, 1e-5) << "rate " << rate << " frame " << j;
    }
    // Played: the frames passed so far, at the voice's rate.
    EXPECT_NEAR(static_cast<double>(voice->played_frames()), 1333.0 * rate / kOutputRate, 1.0) << rate;
  }
}

TEST(Voices, SameRateIsBitExact) {
  Mixer mixer;
  TestSource source;
  auto voice = mixer.open_voice(source, kOutputRate, VoiceKind::music);
  OfflineOut out(mixer);
  const std::vector<float> got = out.render(700);
  for (std::size_t i = 0; i < 700; ++i) {
    // Exact float equality: at the output rate nothing is interpolated, and the default master
    // volume leaves a music voice unscaled.
    ASSERT_EQ(got[2 * i], TestSource::left(i));
    ASSERT_EQ(got[2 * i + 1], TestSource::right(i));
  }
  EXPECT_EQ(voice->played_frames(), 700u);
}

TEST(Voices, PauseStopsReadingAndTheClock) {
  Mixer mixer;
  TestSource source;
  auto voice = mixer.open_voice(source, 22050, VoiceKind::video);
  OfflineOut out(mixer);
  out.render(480);
  const std::uint64_t played = voice->played_frames();
  const std::size_t read = source.next_;
  voice->set_paused(true);
  EXPECT_TRUE(voice->paused());
  for (float s : out.render(480)) ASSERT_EQ(s, 0.0f);
  EXPECT_EQ(voice->played_frames(), played);
  EXPECT_EQ(source.next_, read);
  // A paused voice does not count as work for the mixer, and unpausing makes it busy again.
  EXPECT_FALSE(mixer.busy());
  voice->set_paused(false);
  EXPECT_TRUE(mixer.busy());
  out.render(480);
  EXPECT_GT(voice->played_frames(), played);
  // Destroying the handle detaches the voice from the mixer.
  voice.reset();
  EXPECT_FALSE(mixer.busy());
  for (float s : out.render(64)) ASSERT_EQ(s, 0.0f);  // detached: no longer heard
}

TEST(Voices, ADrySourceLeavesSilenceAndHoldsTheClock) {
  for (int rate : {48000, 44100}) {
    Mixer mixer;
    TestSource source(100);
    auto voice = mixer.open_voice(source, rate, VoiceKind::cd);
    OfflineOut out(mixer);
    const std::vector<float> got = out.render(400);
    // The source stops after 100 frames; the check starts at output frame 120, which leaves slack
    // for resampling near the end of the data.
    for (std::size_t j = 120; j < 400; ++j) ASSERT_EQ(got[2 * j], 0.0f) << rate;
    // The clock stops at what was consumed, 99 or 100 frames depending on how much the resampler
    // holds back.
    EXPECT_LE(voice->played_frames(), 100u);
    EXPECT_GE(voice->played_frames(), 99u);
    // More arrives: it is heard from where the voice stood.
    source.limit_ = SIZE_MAX;
    const std::vector<float> next = out.render(2);
    // The 0.02 tolerance covers one frame of offset, since the sine moves at most 0.015 a frame.
    EXPECT_NEAR(next[0], TestSource::left(voice->played_frames() - 1), 0.02) << rate;
  }
}

TEST(Voices, MasterVolumeScalesMusicOnly) {
  struct Case {
    VoiceKind kind;
    float gain;
    double expected;  // × the source
  };
  // The last case has a negative gain, which must come out as silence rather than an inverted
  // signal.
  const Case cases[] = {
      {VoiceKind::music, 1.0f, 0.1},  // master -2000 = × 0.1
      {VoiceKind::music, 0.5f, 0.05},
      {VoiceKind::cd, 1.0f, 1.0},
      {VoiceKind::video, 0.5f, 0.5},
      {VoiceKind::cd, -3.0f, 0.0},
  };
  for (const Case& c : cases) {
    Mixer mixer;
    mixer.set_master_volume_level(-2000);
    TestSource source;
    auto voice = mixer.open_voice(source, kOutputRate, c.kind);
    voice->set_gain(c.gain);
    OfflineOut out(mixer);
    const std::vector<float> got = out.render(300);
    // Only the left channel is compared; the scaling is the same for both.
    for (std::size_t i = 0; i < 300; ++i) ASSERT_NEAR(got[2 * i], c.expected * TestSource::left(i), 1e-6);
  }
}

TEST(Voices, DiscardQueuedRestartsFromTheSource) {
  Mixer mixer;
  TestSource source;
  auto voice = mixer.open_voice(source, 44100, VoiceKind::cd);
  OfflineOut out(mixer);
  out.render(100);
  // Without the discard, frames the voice had already taken from the source before the rewind
  // would play first.
  voice->discard_queued();
  source.next_ = 0;  // as a seek to the start would
  const std::vector<float> got = out.render(10);
  // At 44100 Hz output frame 0 lies exactly on source frame 0, so no interpolation blurs the
  // comparison.
  EXPECT_EQ(got[0], TestSource::left(0));
}

TEST(Voices, BadRatesOpenNothing) {
  Mixer mixer;
  TestSource source;
  // A rate of 0 and a rate of 1000001 both yield no voice.
  EXPECT_FALSE(mixer.open_voice(source, 0, VoiceKind::music));
  EXPECT_FALSE(mixer.open_voice(source, 1000001, VoiceKind::music));
}

}  // namespace
}  // namespace vorane::audio
