// The player on its own thread with a voice that pulls in real time: pictures in order, the
// end, pause, repeat, stop and play again; without sound, the wall clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_voice.h"
#include "media/media.h"
#include "media_fixture.h"

namespace vorane::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Played {
  std::unique_ptr<Player> player;
  media_testing::FakeVoice* voice = nullptr;
  std::atomic<int> pictures{0};
};

enum class Voice { hearing, deaf, none };

void start(Played& p, const std::string& name, Voice kind = Voice::hearing) {
  std::unique_ptr<MediaFile> file = MediaFile::open(media_testing::video_path(name), 1, nullptr);
  ASSERT_TRUE(file);
  PlayerHooks hooks;
  if (kind != Voice::none) {
    hooks.open_voice = [&p, kind](SoundQueue& queue) {
      auto voice = std::make_unique<media_testing::FakeVoice>(queue, kind == Voice::deaf);
      p.voice = voice.get();
      return voice;
    };
  }
  hooks.picture_ready = [&p] { ++p.pictures; };
  p.player = std::make_unique<Player>(std::move(file), std::move(hooks));
  p.player->set_picture_size(24, 16);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds most) {
  const auto until = Clock::now() + most;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Each kind of file, and a sound-only one without a voice (no sound device): its time passes
// by the wall clock all the same.
TEST(Player, PlaysToTheEndInTime) {
  VORANE_REQUIRE_VIDEOS();
  const std::pair<const char*, Voice> cases[] = {
      {"mpeg1.mpg", Voice::hearing}, {"silent.avi", Voice::hearing}, {"sound.mp2", Voice::hearing}, {"sound.mp2", Voice::none}};
  for (const auto& [name, voice] : cases) {
    SCOPED_TRACE(name);
    Played p;
    start(p, name, voice);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(p.pictures.load(), 0);  // cued, not shown
    const auto began = Clock::now();
    p.player->play();
    ASSERT_TRUE(wait_until([&] { return p.player->ended(); }, 5s));
    const auto took = Clock::now() - began;
    EXPECT_GE(took, 900ms);
    EXPECT_LE(took, 2500ms);  // a loaded machine is slow, never this slow
    if (p.player->has_video()) {
      // A few late pictures may be dropped, most are shown; the last one stays.
      EXPECT_GE(p.pictures.load(), 10);
      Picture last;
      EXPECT_TRUE(p.player->take_picture([&](const Picture& picture) { last = picture; }));
      EXPECT_EQ(last.width, 24);
      EXPECT_EQ(last.pitch, padded_pitch(24));
      EXPECT_GE(last.pixels.size(), static_cast<std::size_t>(last.pitch) * 16);
    }
    if (p.voice) {
      EXPECT_NEAR(static_cast<double>(p.voice->played_frames()), kSoundRate, kSoundRate / 20.0);
    }
  }
}

// A voice nothing pulls (a sound device that never plays) must not hold the pictures: after a
// second the wall clock takes over and the file still ends.
TEST(Player, ADeafVoiceLeavesThePicturesToTheWallClock) {
  VORANE_REQUIRE_VIDEOS();
  Played p;
  start(p, "mpeg4.avi", Voice::deaf);
  p.player->play();
  EXPECT_TRUE(wait_until([&] { return p.player->ended(); }, 4s));
  EXPECT_GE(p.pictures.load(), 5);
}

TEST(Player, PauseHoldsTheClockAndRepeatLoops) {
  VORANE_REQUIRE_VIDEOS();
  Played p;
  start(p, "mpeg1.mpg");
  p.player->set_repeat(true);
  p.player->play();
  std::this_thread::sleep_for(300ms);
  p.player->set_paused(true);
  std::this_thread::sleep_for(50ms);
  const std::int64_t held = p.player->position();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(p.player->position(), held);
  EXPECT_TRUE(p.voice->paused());
  p.player->set_paused(false);
  // Two rounds and a half: still playing, the clock back near the start each round.
  std::this_thread::sleep_for(2200ms);
  EXPECT_FALSE(p.player->ended());
  EXPECT_LT(p.player->position(), 1100000);
  EXPECT_GT(p.voice->played_frames(), static_cast<std::uint64_t>(2 * kSoundRate));
  p.player->set_repeat(false);
  EXPECT_TRUE(wait_until([&] { return p.player->ended(); }, 3s));
}

TEST(Player, StopFadesAndPlayStartsOver) {
  VORANE_REQUIRE_VIDEOS();
  Played p;
  start(p, "mpeg4.avi");
  p.player->play();
  std::this_thread::sleep_for(500ms);
  p.player->stop();
  // The fade is heard, then the voice rests.
  EXPECT_TRUE(wait_until([&] { return p.voice->paused(); }, 1s));
  const int shown = p.pictures.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(p.pictures.load(), shown);
  EXPECT_FALSE(p.player->ended());
  p.player->play();
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(p.player->position(), 500000);
  EXPECT_TRUE(wait_until([&] { return p.player->ended(); }, 3s));
}

}  // namespace
}  // namespace vorane::media
