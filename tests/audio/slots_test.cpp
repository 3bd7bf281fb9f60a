// The sound slots on the offline output, with streams refilled by calling the refill step
// between renders of 10 ms, as the refill thread would.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "files/files.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace vorane::audio {
namespace {

// A PCM WAV file: `seconds` of a 440-Hz tone at half scale, 16-bit (or 8-bit).
std::string wav(int channels, int rate, int bits, double seconds) {
  std::string data;
  const int frames = static_cast<int>(rate * seconds);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double v = 0.5 * std::sin(2 * M_PI * 440 * i / rate);
      if (bits == 8) {
        data += static_cast<char>(std::lround(128 + 127 * v));
      } else {
        const auto w = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767 * v)));
        data += static_cast<char>(w & 0xFF);
        data += static_cast<char>(w >> 8);
      }
    }
  const auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const int align = channels * bits / 8;
  const std::string fmt = u16(1) + u16(static_cast<std::uint16_t>(channels)) + u32(static_cast<std::uint32_t>(rate)) +
                          u32(static_cast<std::uint32_t>(rate * align)) + u16(static_cast<std::uint16_t>(align)) +
                          u16(static_cast<std::uint16_t>(bits));
  const std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
  return "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body;
}

class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    files::FileOptions plain;
    plain.file_system = 3;
    files::configure(plain);
    auto out = std::make_unique<OfflineOut>(mixer());
    out_ = out.get();
    start_sound(std::move(out), {.stream_threads = false});
  }
  void TearDown() override {
    stop_sound();
    set_global_sound(1);
    mixer().set_application_active(true);
    files::configure({});
  }
  // Plays `ms` milliseconds in steps of 10 ms, refilling `stream` between them; the last step's frames.
  std::vector<float> play_for(int ms, int stream = -1) {
    std::vector<float> last;
    for (int t = 0; t < ms; t += 10) {
      last = out_->render(kOutputRate / 100);
      if (stream >= 0) poll_stream(stream);
    }
    return last;
  }
  static double peak(const std::vector<float>& frames) {
    double p = 0;
    for (float v : frames) p = std::max(p, static_cast<double>(std::abs(v)));
    return p;
  }

  testing_support::TempDir dir_;
  OfflineOut* out_ = nullptr;

 private:
  testing_support::CurrentDirectory in_scratch_{dir_.path()};
};

TEST_F(Slots, StaticSoundUnitsAndPlayback) {
  dir_.write("tone.wav", wav(1, 22050, 16, 1.0));
  ASSERT_EQ(sound_load(3, "tone.wav", false), 1u);
  EXPECT_EQ(sound_length(3), 1000);
  EXPECT_EQ(sound_frequency(3), 22050);
  EXPECT_EQ(sound_volume(3), 100);  // a new buffer: volume 100, pan 0
  EXPECT_EQ(sound_pan(3), 0);
  EXPECT_EQ(sound_set_volume(3, 50), 1u);
  EXPECT_EQ(sound_volume(3), 50);
  EXPECT_EQ(sound_set_pan(3, 50), 1u);
  EXPECT_EQ(sound_pan(3), 49);
  EXPECT_EQ(sound_set_frequency(3, 50), 1u);
  EXPECT_EQ(sound_frequency(3), 100);
  EXPECT_EQ(sound_set_frequency(3, 0), 1u);
  EXPECT_EQ(sound_frequency(3), 22050);
  EXPECT_EQ(sound_comment(3), std::nullopt);  // not an Ogg file

  EXPECT_EQ(sound_play(3, false), 1u);
  play_for(500);
  EXPECT_EQ(sound_playing(3), 1u);
  EXPECT_NEAR(sound_position(3), 500, 15);
  EXPECT_EQ(sound_set_position(3, 100), 0u);  // not while it plays
  play_for(600);
  EXPECT_EQ(sound_playing(3), 0u);
  EXPECT_EQ(sound_position(3), 0);

  // Pauses nest: two need two replays.
  sound_play(3, true);
  EXPECT_EQ(sound_pause(3), 1u);
  EXPECT_EQ(sound_pause(3), 1u);
  EXPECT_EQ(sound_replay(3), 1u);
  EXPECT_EQ(sound_playing(3), 0u);
  EXPECT_EQ(sound_replay(3), 1u);
  EXPECT_EQ(sound_playing(3), 1u);
  EXPECT_EQ(sound_free(3), 1u);
  EXPECT_EQ(sound_playing(3), 0u);
}

TEST_F(Slots, EmptySlotsAndBadInput) {
  dir_.write("bad.wav", "RIFF\x04\0\0\0WAVE");
  EXPECT_EQ(sound_load(0, "bad.wav", false), 0u);
  EXPECT_EQ(sound_load(0, "missing.wav", false), 0u);
  EXPECT_EQ(sound_load(0, "", false), 0u);
  EXPECT_EQ(sound_load(64, "bad.wav", false), 0u);
  // An empty slot: stop and pause still answer 1, the rest 0.
  EXPECT_EQ(sound_stop(0), 1u);
  EXPECT_EQ(sound_pause(0), 1u);
  EXPECT_EQ(sound_play(0, false), 0u);
  EXPECT_EQ(sound_set_volume(0, 10), 0u);
  EXPECT_EQ(sound_length(0), 0);
  EXPECT_EQ(sound_set_loop(0, 10), 0u);
  EXPECT_EQ(sound_set_effect(0, kEcho, std::nullopt), 0u);
  EXPECT_EQ(sound_position(-5), 0);
  EXPECT_EQ(sound_free(70), 0u);
}

TEST_F(Slots, MarginExtendsStaticSoundsOnly) {
  dir_.write("short.wav", wav(2, 11000, 8, 0.5));
  EXPECT_EQ(sound_set_margin(300), 1u);
  ASSERT_EQ(sound_load(1, "short.wav", false), 1u);
  EXPECT_EQ(sound_length(1), 500);  // the file's length, without the silence
  sound_play(1, false);
  play_for(700);
  EXPECT_EQ(sound_playing(1), 1u);  // 500 ms of tone and 300 of silence
  play_for(200);
  EXPECT_EQ(sound_playing(1), 0u);
}

TEST_F(Slots, StreamEndsAfterItsTail) {
  dir_.write("long.wav", wav(1, 8000, 16, 3.0));
  ASSERT_EQ(sound_load(5, "long.wav", true), 1u);
  EXPECT_EQ(sound_length(5), 3000);
  sound_play(5, false);
  play_for(1500, 5);
  EXPECT_NEAR(sound_position(5), 1500, 20);
  play_for(1400, 5);
  EXPECT_EQ(sound_playing(5), 1u);
  // The tail has played by 3 s; the buffer stops at the fill after the one that found nothing.
  play_for(200, 5);
  EXPECT_EQ(sound_playing(5), 0u);
}

TEST_F(Slots, StreamLoopsFromItsLoopStartAndStartsWhereSetposPutIt) {
  dir_.write("long.wav", wav(2, 8000, 16, 3.0));
  ASSERT_EQ(sound_load(6, "long.wav", true), 1u);
  EXPECT_EQ(sound_set_loop(6, 1000), 1u);
  EXPECT_EQ(sound_set_loop(6, 5000), 1u);  // past the end: ignored
  EXPECT_EQ(sound_set_loop(6, -1), 1u);    // negative: ignored
  sound_play(6, true);
  play_for(4000, 6);
  EXPECT_EQ(sound_playing(6), 1u);
  EXPECT_NEAR(sound_position(6), 2000, 30);  // 3 s, then 1 s more from the loop start at 1 s
  sound_stop(6);
  EXPECT_EQ(sound_set_position(6, 1500), 1u);
  sound_play(6, false);
  play_for(100, 6);
  EXPECT_NEAR(sound_position(6), 1600, 30);
}

TEST_F(Slots, EffectsOnlyOnBuffersLongerThan149Ms) {
  dir_.write("100ms.wav", wav(1, 48000, 16, 0.1));
  dir_.write("200ms.wav", wav(1, 48000, 16, 0.2));
  // A square gargle at 1000 Hz silences every other half millisecond.
  const std::uint32_t gargle[2] = {1000, 1};
  const auto record = std::span(reinterpret_cast<const std::uint8_t*>(gargle), sizeof gargle);
  for (const char* name : {"100ms.wav", "200ms.wav"}) {
    ASSERT_EQ(sound_load(2, name, false), 1u);
    EXPECT_EQ(sound_set_effect(2, kGargle, record), 1u);
    sound_play(2, false);
    const std::vector<float> frames = out_->render(kOutputRate / 20);
    int silent = 0;
    for (std::size_t i = 0; i < frames.size(); i += 2) silent += frames[i] == 0.0f;
    if (std::string(name) == "100ms.wav") EXPECT_LT(silent, 100) << name;
    else EXPECT_GT(silent, 1000) << name;
    // Clearing the last bit empties the chain at the next play.
    EXPECT_EQ(sound_set_effect(2, kGargle, std::nullopt), 1u);
    sound_play(2, false);
    const std::vector<float> plain = out_->render(kOutputRate / 20);
    silent = 0;
    for (std::size_t i = 0; i < plain.size(); i += 2) silent += plain[i] == 0.0f;
    EXPECT_LT(silent, 100) << name;
  }
}

TEST_F(Slots, WithoutGlobalFocusTheBackgroundIsSilent) {
  dir_.write("tone.wav", wav(1, 48000, 16, 1.0));
  set_global_sound(0);
  ASSERT_EQ(sound_load(7, "tone.wav", false), 1u);
  set_global_sound(1);
  ASSERT_EQ(sound_load(8, "tone.wav", false), 1u);
  sound_set_volume(8, 0);
  sound_play(7, true);
  sound_play(8, true);
  mixer().set_application_active(false);
  EXPECT_EQ(peak(play_for(50)), 0.0);
  mixer().set_application_active(true);
  EXPECT_GT(peak(play_for(50)), 0.4);
  // The background switch pauses every slot and replays them.
  pause_all_sounds();
  EXPECT_EQ(sound_playing(7), 0u);
  resume_all_sounds();
  EXPECT_EQ(sound_playing(7), 1u);
}

}  // namespace
}  // namespace vorane::audio
