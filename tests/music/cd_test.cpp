// The emulated disc and its player on the offline device: the track table from a folder of
// files, fades tick by tick, the gain formula, positions, nested pauses, repeat modes across
// data tracks, the door.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "music/music.h"

namespace vorane::music {
namespace {

// Every sample of every written track holds this one value, so a left-channel output sample equals
// kLevel times the player's gain, and the fade test compares against kLevel * cd_gain exactly.
constexpr float kLevel = 0.5f;  // every track holds this one value: the gain shows directly

class CdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps the folder apart from other runs, and TearDown removes the whole root.
    root_ = std::filesystem::temp_directory_path() / ("vorane-cd-" + std::to_string(::getpid()));
    folder_ = root_ + "/cdda";
    std::filesystem::create_directories(folder_);
    // 1: 5.5 s stereo at 48 kHz · 2: none (data) · 3: 4.5 s mono at 44.1 kHz · 4: not audio ·
    // 5: 3 s FLAC.
    write_track("track01.wav", 5.5, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The mixed-case name and extension are still expected as audio track 3. Track 2 has no file,
    // and track 4 is a text file with an .ogg name; the table test expects both as non-audio
    // entries.
    write_track("TRACK03.Wav", 4.5, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::ofstream(folder_ + "/track04.ogg") << "not a sound";
    write_track("track05.flac", 3.0, 48000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // This file adds no sixth track: the table test expects a count of 5.
    std::ofstream(folder_ + "/notes.txt") << "not a track";
    // The player is built only after every file is written, because its track table comes from the
    // folder.
    cd_ = std::make_unique<CdPlayer>(mixer_, folder_, nullptr);
  }
  void TearDown() override {
    // The player is destroyed before the folder it was built from is removed.
    cd_.reset();
    std::filesystem::remove_all(root_);
  }
  void write_track(const std::string& name, double seconds, int rate, int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open((folder_ + "/" + name).c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(f) << sf_strerror(nullptr);
    // One float per channel per frame: 5.5 s at 48000 Hz stereo is 264000 frames, 528000 floats.
    // 4.5 s at 44100 Hz mono is 198450 floats.
    const std::vector<float> samples(static_cast<std::size_t>(seconds * rate) * static_cast<std::size_t>(channels), kLevel);
    // libsndfile counts frames here, so the sample count is divided back by the channel count.
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(f);
  }
  std::vector<float> render(std::size_t frames) {
    std::vector<float> s = out_.render(frames);
    // Events raised while the block rendered, such as a track end or a finished fade, are handled
    // straight after it, so checks made after render() already see them.
    cd_->serve_events();
    return s;
  }
  // Seconds become frames at the output rate, truncated toward zero.
  std::vector<float> render_seconds(double seconds) { return render(static_cast<std::size_t>(seconds * audio::kOutputRate)); }

  std::string root_, folder_;
  audio::Mixer mixer_;
  // Declared after mixer_, so it is built from an already constructed mixer.
  audio::OfflineOut out_{mixer_};
  std::unique_ptr<CdPlayer> cd_;
};

TEST_F(CdTest, TheTableComesFromTheFolder) {
  const Disc& disc = cd_->disc();
  // The count follows the highest numbered file, track05, so the missing track 2 still takes a
  // slot.
  ASSERT_EQ(disc.count(), 5);
  const bool audio[] = {true, false, true, false, true};
  // Lengths are whole seconds, truncated: 5.5 s gives 5 and 4.5 s gives 4.
  const std::uint32_t seconds[] = {5, 0, 4, 0, 3};
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(disc.tracks[static_cast<std::size_t>(t)].audio, audio[t]) << t + 1;
    EXPECT_EQ(cd_->length(t + 1), static_cast<std::int32_t>(seconds[t])) << t + 1;
  }
  // The whole disc is the sum of the truncated lengths, 5 + 4 + 3 = 12, not 13 from 5.5 + 4.5 + 3.
  EXPECT_EQ(cd_->length(0), 12);
  // Any track number outside 1 to 5, including the int extremes, has length 0.
  for (int t : {-1, 6, 100, INT32_MIN, INT32_MAX}) EXPECT_EQ(cd_->length(t), 0) << t;
  // Track 0, the non-audio tracks 2 and 4, and out-of-range numbers all refuse to play with 0.
  for (int t : {0, 2, 4, 6, -5, INT32_MAX}) EXPECT_EQ(cd_->play(t, 0), 0u) << t;
  EXPECT_EQ(cd_->play(1, 0), 1u);
  EXPECT_TRUE(cd_->playing_unpaused());
}

TEST(CdDisc, TheFolderUnderTheCdRootComesFirst) {
  const std::string base = std::filesystem::temp_directory_path() / ("vorane-cdroot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base + "/game/CDDA");
  // With only game/CDDA present, that folder is found even though its name is upper case.
  EXPECT_EQ(find_disc_folder(base + "/root", base + "/game"), base + "/game/CDDA");
  std::filesystem::create_directories(base + "/root/cdda");
  // Once root/cdda exists, it is preferred over the one under the game folder.
  EXPECT_EQ(find_disc_folder(base + "/root", base + "/game"), base + "/root/cdda");
  // An empty root and a base with no disc folder directly under it give an empty path.
  EXPECT_EQ(find_disc_folder("", base), "");
  // An empty folder path reads as a disc with no tracks.
  EXPECT_EQ(read_disc("").count(), 0);
  std::filesystem::remove_all(base);
}

TEST(CdGain, UnsignedArithmeticInItsOrder) {
  struct Case {
    int factor, volume;
    std::uint32_t value;  // of 65535
  };
  // The results are truncated: 313 * 65535 / 10000 = 2051.2 gives 2051, and a quarter of 65535 is
  // 16383.75, which gives 16383. A factor of 10000 at volume 100 gives the full 65535, and a zero
  // in either input gives 0.
  const Case cases[] = {{10000, 100, 65535}, {5000, 50, 16383}, {313, 100, 2051}, {0, 100, 0}, {10000, 0, 0}, {9999, 99, 64872}};
  for (const Case& c : cases) EXPECT_EQ(cd_gain(c.factor, c.volume), static_cast<float>(c.value) / 65535.0f) << c.factor << " " << c.volume;
}

TEST_F(CdTest, FadesTickByTick) {
  struct Case {
    const char* what;
    int fade_in;        // ms, on cd_play
    double then;        // seconds before cd_stop
    int fade_out;       // ms; 0 none
    int volume;
  };
  const Case cases[] = {
      {"fade in", 3200, 0, 0, 100},
      {"fade out", 0, 0.5, 3200, 100},
      {"fade out at half volume", 0, 0.25, 1600, 50},
      {"fade in, then out from where it stood", 3200, 1.0, 1600, 100},
      {"a fade under 32 ms ticks every millisecond", 10, 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cd_->set_volume(c.volume);
    ASSERT_EQ(cd_->play(1, c.fade_in), 1u);
    // The expected factor, frame by frame at 48 kHz.
    std::vector<int> factor;
    // The model starts at zero when fading in and at full otherwise.
    int f = c.fade_in > 0 ? 0 : kFullFactor;
    // Each step waits fade_in/32 ms, at 48 frames per ms. For 3200 ms that is 100 ms, or 4800
    // frames. For 10 ms, 10/32 is 0, so std::max makes it 1 ms, or 48 frames.
    std::size_t interval = c.fade_in > 0 ? static_cast<std::size_t>(std::max(1, c.fade_in / 32)) * 48 : 0;
    // The frame at which stop is called; it is 0 for the cases that never stop.
    const std::size_t before = static_cast<std::size_t>(c.then * 48000);
    // Five seconds stay inside track 1's 5.5 s, so the track never ends during a case.
    const std::size_t total = 5 * 48000;
    int step = c.fade_in > 0 ? kFadeStep : 0;
    std::size_t countdown = interval;
    bool stopped = false;
    for (std::size_t i = 0; i < total; ++i) {
      // At the stop frame the model turns downward from wherever the factor stands, and the
      // countdown restarts with a full interval. For example, 1600 ms gives 50 ms steps, or 2400
      // frames.
      if (c.fade_out > 0 && i == before) {
        step = -kFadeStep;
        interval = countdown = static_cast<std::size_t>(c.fade_out / 32) * 48;
      }
      // -1 marks frames after the fade-out reached zero, which are expected to be silent.
      factor.push_back(stopped ? -1 : f);
      // The factor changes only once a whole interval has passed, so frame i still carries the
      // value from before that step.
      if (step != 0 && --countdown == 0) {
        f = std::clamp(f + step, 0, kFullFactor);
        countdown = interval;
        // Reaching either end ends the fade; only reaching zero on the way down stops playback.
        if (f == 0 || f == kFullFactor) {
          stopped = step < 0;
          step = 0;
        }
      }
    }
    std::vector<float> s = render(before);
    if (c.fade_out > 0) {
      ASSERT_EQ(cd_->stop(c.fade_out), 1u);
    }
    const std::vector<float> rest = render(total - before);
    s.insert(s.end(), rest.begin(), rest.end());
    for (std::size_t i = 0; i < total; ++i) {
      // The comparison is exact, so the player must produce the same float as kLevel * cd_gain for
      // every frame.
      const float expected = factor[i] < 0 ? 0.0f : kLevel * cd_gain(factor[i], c.volume);
      // Output is interleaved stereo; only the left sample of each frame is checked.
      ASSERT_EQ(s[2 * i], expected) << "frame " << i;
    }
    // Each case with a fade-out has finished it before 5 s, so only the cases without one are
    // still playing.
    EXPECT_EQ(cd_->playing_unpaused(), c.fade_out == 0);
    // Stopping without a fade leaves the next case free to set its own volume and start fresh.
    cd_->stop(0);
  }
}

TEST_F(CdTest, StopWithAFadeStopsAtTheThirtySecondTick) {
  ASSERT_EQ(cd_->play(1, 0), 1u);
  ASSERT_EQ(cd_->stop(3200), 1u);
  // With 3200 ms each tick is 100 ms. The stop is expected between 3.19 s and 3.21 s, at the
  // thirty-second tick.
  render_seconds(3.19);
  EXPECT_TRUE(cd_->playing_unpaused());
  render_seconds(0.02);
  EXPECT_FALSE(cd_->playing_unpaused());
  EXPECT_EQ(cd_->stop(3200), 1u);  // not playing: 1 and nothing more
  EXPECT_EQ(cd_->play(1, 0), 1u);  // the factor is back at full
  // A sample equal to kLevel means both the factor and the gain are at full again.
  EXPECT_EQ(render(10)[0], kLevel);
}

TEST_F(CdTest, PositionsByType) {
  ASSERT_EQ(cd_->play(3, 0), 1u);
  // At 1.5 s into track 3, whole-second positions read 1.
  render_seconds(1.5);
  struct Case {
    int type;
    std::int32_t seconds;
  };
  // Track 3 is 4 s long, 1 s in; track 1 before it is 5 s, track 5 after it 3 s.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 4}, {3, 2}, {7, 1}, {-1, 1}};
  for (const Case& c : cases) EXPECT_EQ(cd_->position(c.type), c.seconds) << c.type;
  render_seconds(2.0);  // 3 s in: one left minus two is below zero
  // The result is clamped at zero rather than going negative.
  EXPECT_EQ(cd_->position(1), 0);
  cd_->stop(0);
  // After a stop the position is 0.
  EXPECT_EQ(cd_->position(0), 0);
}

TEST_F(CdTest, NestedPauseHoldsThePosition) {
  ASSERT_EQ(cd_->play(1, 0), 1u);
  render_seconds(1.2);
  // Pauses nest: each one adds a level, and the second call still answers 1.
  EXPECT_EQ(cd_->pause(), 1u);
  EXPECT_EQ(cd_->pause(), 1u);
  EXPECT_FALSE(cd_->playing_unpaused());
  for (float v : render_seconds(1.0)) ASSERT_EQ(v, 0.0f);
  // After 1.2 s played and 1 s paused, the position still reads 1, so paused time does not count.
  EXPECT_EQ(cd_->position(0), 1);
  EXPECT_EQ(cd_->replay(), 1u);
  EXPECT_FALSE(cd_->playing_unpaused());
  // Each replay undoes one pause, so two pauses need two replays before playback resumes.
  EXPECT_EQ(cd_->replay(), 1u);
  EXPECT_TRUE(cd_->playing_unpaused());
  EXPECT_EQ(cd_->replay(), 0u);  // nothing to undo
  render_seconds(1.0);
  // 1.2 s before the pause plus 1.0 s after it gives 2.2 s, read as 2.
  EXPECT_EQ(cd_->position(0), 2);
  cd_->stop(0);
  EXPECT_EQ(cd_->pause(), 0u);  // not playing
}

TEST_F(CdTest, RepeatModesAtATracksEnd) {
  struct Case {
    int mode, track;
    int after_first, after_second;  // the track playing after each end; 0 stopped
  };
  // In mode 2, track 3 skips data track 4 to reach 5 and then stops. In mode 3, track 5 wraps to 1
  // and track 1 skips 2 to reach 3.
  const Case cases[] = {
      {0, 5, 0, 0},
      {1, 5, 5, 5},
      {2, 3, 5, 0},  // over the data track to the last one, then the end
      {2, 5, 0, 0},
      {3, 5, 1, 3},  // wraps after the last, skips data
      {3, 3, 5, 1},
      {9, 1, 0, 0},  // unknown modes end as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " from track " << c.track);
    cd_->set_repeat(c.mode);
    ASSERT_EQ(cd_->play(c.track, 0), 1u);
    const auto through = [&] {
      const int t = cd_->current_track();
      // The table's seconds are truncated, so 0.6 s is added to get past the real end: 5 + 0.6
      // covers track 1's 5.5 s, and 4 + 0.6 covers track 3's 4.5 s.
      render_seconds(cd_->disc().tracks[static_cast<std::size_t>(t - 1)].seconds + 0.6);
      return cd_->playing_unpaused() ? cd_->current_track() : 0;
    };
    EXPECT_EQ(through(), c.after_first);
    if (c.after_first) {
      EXPECT_EQ(through(), c.after_second);
    }
    cd_->stop(0);
  }
  // set_repeat returns the previous mode, which is the unknown 9 left by the last case, stored as
  // it was given.
  EXPECT_EQ(cd_->set_repeat(2), 9);
  EXPECT_EQ(cd_->set_repeat(0), 2);
}

TEST_F(CdTest, TheDoorTakesTheDiscAndGivesItBack) {
  ASSERT_EQ(cd_->play(1, 0), 1u);
  // The first eject stops playback and takes the disc: its length reads 0 and play refuses.
  EXPECT_EQ(cd_->eject(), 1u);
  EXPECT_FALSE(cd_->playing_unpaused());
  EXPECT_EQ(cd_->length(0), 0);
  EXPECT_EQ(cd_->play(1, 0), 0u);
  // A second eject gives back the same table, 12 s in all, and play works again.
  EXPECT_EQ(cd_->eject(), 1u);
  EXPECT_EQ(cd_->length(0), 12);
  EXPECT_EQ(cd_->play(1, 0), 1u);
}

TEST_F(CdTest, VolumeClamps) {
  cd_->set_volume(250);
  // Volume is clamped to the range 0 to 100.
  EXPECT_EQ(cd_->volume(), 100);
  cd_->set_volume(-1);
  EXPECT_EQ(cd_->volume(), 0);
}

}  // namespace
}  // namespace vorane::music
