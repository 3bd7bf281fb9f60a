// The MIDI player on the offline device: sample for sample what the fluidsynth program renders
// from the same file with the same SoundFont; the volume trap; the timing of starts, pauses,
// loops and ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "music/music.h"
#include "midi_fixture.h"

namespace vorane::music {
namespace {

using namespace testing;
// Sample rate shared by the player's output and the fluidsynth render below.
constexpr int kRate = audio::kOutputRate;

// Four channels, each with its own instrument and controller-7 volume, chords, a pitch bend and
// a volume change half-way. `volume_scale` (percent) scales every controller-7 value.
Bytes piece(int volume_scale, bool with_volumes = true) {
  // The starting controller-7 value for channels 0 to 3.
  const std::uint8_t volumes[4] = {100, 90, 127, 64};
  std::vector<Track> tracks;
  Track conductor;
  conductor.event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).end(960);
  tracks.push_back(conductor);
  for (std::uint8_t c = 0; c < 4; ++c) {
    Track t;
    // Integer division truncates: 127 at 50 percent gives 63, and 90 gives 45.
    const auto scaled = [&](int v) { return static_cast<std::uint8_t>(v * volume_scale / 100); };
    // Program change: each channel gets instrument c * 19.
    t.event(0, {static_cast<std::uint8_t>(0xC0 | c), static_cast<std::uint8_t>(c * 19)});
    if (with_volumes) t.event(0, {static_cast<std::uint8_t>(0xB0 | c), 7, scaled(volumes[c])});
    // Keys 48, 55, 62 and 69, each played as a chord with a second note four semitones up.
    const std::uint8_t key = static_cast<std::uint8_t>(48 + 7 * c);
    t.event(0, {static_cast<std::uint8_t>(0x90 | c), key, 100}).event(0, {static_cast<std::uint8_t>(0x90 | c), static_cast<std::uint8_t>(key + 4), 80});
    // At tick 240 the volume drops to half of the channel's value, so channel 0 goes from 100 to
    // 50.
    if (with_volumes) t.event(240, {static_cast<std::uint8_t>(0xB0 | c), 7, scaled(volumes[c] / 2)});
    // Without volume events the 240-tick delta moves to the pitch bend, so both forms keep the
    // same timing.
    t.event(with_volumes ? 0 : 240, {static_cast<std::uint8_t>(0xE0 | c), 0x00, 0x50});
    // The notes end at tick 480; the conductor's end at tick 960 sets the one-second length.
    t.event(240, {static_cast<std::uint8_t>(0x80 | c), key, 0}).event(0, {static_cast<std::uint8_t>(0x80 | c), static_cast<std::uint8_t>(key + 4), 0});
    t.end(0);
    tracks.push_back(t);
  }
  return smf(1, 480, tracks);  // 960 ticks at 120 beats a minute: one second
}

class MidiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped rather than failed when the default SoundFont is absent.
    if (!std::filesystem::exists(kDefaultSoundFont)) GTEST_SKIP() << "no " << kDefaultSoundFont;
    MidiPlayer::StartFailure failure{};
    player_ = MidiPlayer::create(mixer_, kDefaultSoundFont, &failure);
    ASSERT_TRUE(player_) << static_cast<int>(failure);
  }
  void load(const Bytes& file) {
    const auto scanned = scan_midi(file);
    ASSERT_TRUE(scanned);
    // The player loads the scanned form returned by scan_midi, not the raw bytes.
    ASSERT_TRUE(player_->load(*scanned));
  }
  std::vector<float> render(double seconds) { return out_.render(static_cast<std::size_t>(seconds * kRate)); }

  audio::Mixer mixer_;
  audio::OfflineOut out_{mixer_};
  std::unique_ptr<MidiPlayer> player_;
};

// The fluidsynth program's fast render of `file`: interleaved float stereo at 48 kHz.
std::vector<float> render_with_fluidsynth(const Bytes& file) {
  const std::string dir = std::filesystem::temp_directory_path() / ("vorane-midi-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The file is written in binary so its bytes pass through unchanged.
  std::ofstream(dir + "/in.mid", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const std::string command = "fluidsynth -n -i -q -F " + dir + "/out.raw -T raw -O float -r 48000 " + kDefaultSoundFont + " " + dir +
                              "/in.mid >/dev/null 2>&1";
  std::vector<float> samples;
  // If the program fails, the result is empty, and the size check in expect_same_samples then
  // fails.
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(dir + "/out.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The raw bytes are read as floats; a trailing partial float is dropped.
    samples.resize(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  }
  std::filesystem::remove_all(dir);
  return samples;
}

double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  // Both channels of frames from..to are summed, which is why the indexes run from 2 * from to 2 *
  // to.
  for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

void expect_same_samples(const std::vector<float>& ours, const std::vector<float>& theirs) {
  // The bound counts interleaved samples: 48000 samples are 24000 stereo frames.
  ASSERT_GT(theirs.size(), static_cast<std::size_t>(kRate));  // the program rendered the second
  const std::size_t n = std::min(ours.size(), theirs.size());
  // Every sample must be exactly equal, not merely close.
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(ours[i], theirs[i]) << "sample " << i << " (frame " << i / 2 << ")";
  // This rules out a pass in which both renders are silent.
  EXPECT_GT(rms(theirs, 0, n / 2), 0.002);  // and there was music to compare
}

TEST_F(MidiTest, RendersAsTheFluidsynthProgram) {
  // The comparison needs the fluidsynth program on the PATH.
  if (std::system("command -v fluidsynth >/dev/null") != 0) GTEST_SKIP() << "no fluidsynth program";
  const Bytes file = piece(100);
  load(file);
  ASSERT_TRUE(player_->play());
  expect_same_samples(render(1.2), render_with_fluidsynth(file));
}

TEST_F(MidiTest, HalfVolumeIsTheFileWithItsVolumesHalved) {
  if (std::system("command -v fluidsynth >/dev/null") != 0) GTEST_SKIP() << "no fluidsynth program";
  load(piece(100));
  // The expected output is the same piece with every controller-7 value halved, for example 100 to
  // 50 and 127 to 63.
  player_->set_volume(50);
  ASSERT_TRUE(player_->play());
  expect_same_samples(render(1.2), render_with_fluidsynth(piece(50)));
  // The trap recorded the file's own values.
  EXPECT_EQ(player_->recorded_volume(0), 50);
  // These are the file's last values: channel 0 dropped from 100 to 50 and channel 2 from 127 to
  // 63. Channel 5 was never set and reads 127.
  EXPECT_EQ(player_->recorded_volume(2), 63);
  EXPECT_EQ(player_->recorded_volume(5), 127);
}

TEST_F(MidiTest, VolumeClampsAndSurvivesANewFile) {
  player_->set_volume(150);
  EXPECT_EQ(player_->volume(), 100);
  player_->set_volume(-3);
  EXPECT_EQ(player_->volume(), 0);
  load(piece(100));
  // The clamped volume is kept across loading a new file.
  EXPECT_EQ(player_->volume(), 0);
}

TEST_F(MidiTest, ALoopWithoutVolumesKeepsItsLevel) {
  // With no controller-7 events, nothing in the file resets a channel's volume when the piece
  // loops.
  load(piece(100, false));
  player_->set_volume(50);
  player_->set_repeat(true);
  ASSERT_TRUE(player_->play());
  const std::vector<float> s = render(3.0);
  // RMS over the first half second of each one-second round.
  const double first = rms(s, 0, kRate / 2), second = rms(s, kRate, kRate * 3 / 2), third = rms(s, 2 * kRate, kRate * 5 / 2);
  EXPECT_NEAR(second / first, 1.0, 0.05);
  EXPECT_NEAR(third / first, 1.0, 0.05);
  // And the trap's level is below the file's own.
  ASSERT_TRUE(player_->stop());
  player_->set_volume(100);
  ASSERT_TRUE(player_->play());
  const std::vector<float> loud = render(0.5);
  // The piece played at volume 50 must measure below 0.8 of its level at full volume.
  EXPECT_LT(first, 0.8 * rms(loud, 0, kRate / 2));
}

TEST_F(MidiTest, PositionWrapsWithTheLengthAndStopsAtTheEnd) {
  load(piece(100));
  // 960 ticks at one second per 960 ticks.
  EXPECT_EQ(player_->length_ms(), 1000u);
  player_->set_repeat(true);
  ASSERT_TRUE(player_->play());
  render(1.5);
  EXPECT_TRUE(player_->playing());
  // With repeat on and a one-second piece, 1.5 s played wraps to 500 ms.
  EXPECT_EQ(player_->position_ms(), 500u);
  ASSERT_TRUE(player_->stop());
  EXPECT_EQ(player_->position_ms(), 0u);
  // Without the repeat flag the piece ends at its last event, and the device may sleep once its
  // sound died away (the player gives the last voices two seconds more).
  player_->set_repeat(false);
  ASSERT_TRUE(player_->play());
  render(0.99);
  // The end falls between 0.99 s and 1.01 s, at the last event.
  EXPECT_TRUE(player_->playing());
  render(0.02);
  EXPECT_FALSE(player_->playing());
  EXPECT_EQ(player_->position_ms(), 0u);
  // The mixer stays busy just after the end and is idle only after 4 s, longer than the two-second
  // tail.
  EXPECT_TRUE(mixer_.busy());
  render(4.0);
  player_->playing();
  EXPECT_FALSE(mixer_.busy());
}

TEST_F(MidiTest, APauseAfterTheFirstRoundResumesWhereItWas) {
  // The same piece straight through on a second synthesizer.
  audio::Mixer other;
  audio::OfflineOut other_out(other);
  MidiPlayer::StartFailure failure{};
  auto reference = MidiPlayer::create(other, kDefaultSoundFont, &failure);
  ASSERT_TRUE(reference);
  reference->load(*scan_midi(piece(100)));
  reference->set_repeat(true);
  ASSERT_TRUE(reference->play());
  // 1.6 s covers the 1.3 s before the pause plus the 0.3 s compared after it.
  const std::vector<float> straight = other_out.render(static_cast<std::size_t>(1.6 * kRate));

  load(piece(100));
  player_->set_repeat(true);
  ASSERT_TRUE(player_->play());
  render(1.3);
  player_->pause();
  player_->pause();  // nested
  EXPECT_FALSE(player_->playing());
  // The position reads 0 while paused, even though playback stands 300 ms into its second round.
  EXPECT_EQ(player_->position_ms(), 0u);
  for (float v : render(0.2)) ASSERT_EQ(v, 0.0f);
  player_->replay();
  EXPECT_FALSE(player_->playing());
  player_->replay();
  EXPECT_TRUE(player_->playing());
  // 1.3 s of a piece that loops every second gives 300 ms.
  EXPECT_EQ(player_->position_ms(), 300u);
  const std::vector<float> after = render(0.3);
  // 1.3 s is 62400 frames, which is 124800 interleaved samples.
  const std::size_t from = 2 * static_cast<std::size_t>(1.3 * kRate);
  // Resuming must continue sample for sample where the uninterrupted render stood.
  for (std::size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], straight[from + i]) << i;
}

TEST_F(MidiTest, StopLeavesNothingForReplay) {
  load(piece(100));
  ASSERT_TRUE(player_->play());
  render(0.1);
  player_->pause();
  ASSERT_TRUE(player_->stop());
  // A stop clears any pending pauses.
  EXPECT_EQ(player_->pause_count(), 0);
  player_->replay();
  EXPECT_FALSE(player_->playing());
  for (float v : render(0.1)) ASSERT_EQ(v, 0.0f);
}

TEST_F(MidiTest, AZeroLengthPieceNeverSpins) {
  // A note at tick 0 followed by an end at tick 0 gives a piece of zero length.
  load(smf(0, 480, {Track().event(0, {0x90, 60, 100}).end()}));
  player_->set_repeat(true);
  ASSERT_TRUE(player_->play());
  render(0.5);  // returns: the player does not go round and round inside one block
  EXPECT_FALSE(player_->playing());
}

TEST_F(MidiTest, NothingLoadedAnswersZero) {
  // With nothing loaded, every call answers false or zero.
  EXPECT_FALSE(player_->play());
  EXPECT_FALSE(player_->stop());
  EXPECT_FALSE(player_->playing());
  EXPECT_EQ(player_->position_ms(), 0u);
}

TEST(MidiStart, ABadSoundFontSaysWhich) {
  audio::Mixer mixer;
  MidiPlayer::StartFailure failure{};
  EXPECT_FALSE(MidiPlayer::create(mixer, "/nonexistent.sf2", &failure));
  // The failure reason names the SoundFont as the cause.
  EXPECT_EQ(failure, MidiPlayer::StartFailure::soundfont);
}

}  // namespace
}  // namespace vorane::music
