// The built-ins' work on the window side: opening by script path, the playing flag and the
// pause count, the picture placed in the rectangle the screen says, minimised windows, the
// stored volume level applied again by play.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_voice.h"
#include "media/media.h"
#include "media_fixture.h"

namespace vorane::media {
namespace {

using namespace std::chrono_literals;

class MediaPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    VORANE_REQUIRE_VIDEOS();
    here = std::make_unique<testing_support::CurrentDirectory>(media_testing::video_folder());
    MediaOptions options;
    options.logical_width = 640;
    options.logical_height = 360;
    Screen screen;
    screen.presentation = [this] { return presentation; };
    screen.minimised = [this] { return minimised; };
    screen.show = [this](const Picture& picture, Area where) {
      shown_size = {0, 0, picture.width, picture.height};
      shown_where = where;
      ++shows;
    };
    screen.hide = [this] { ++hides; };
    screen.wake = [this] { woken.store(true); };
    options.screen = screen;
    options.open_voice = [this](SoundQueue& queue) {
      auto v = std::make_unique<media_testing::FakeVoice>(queue);
      voice = v.get();
      return v;
    };
    start_media(std::move(options));
  }
  void TearDown() override { stop_media(); }

  // Serves the picture wake-ups as the window thread would, for a while.
  void serve_for(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      if (woken.exchange(false)) show_picture();
      std::this_thread::sleep_for(2ms);
    }
  }

  std::unique_ptr<testing_support::CurrentDirectory> here;
  Area presentation{0, 0, 1280, 720};
  bool minimised = false;
  Area shown_size, shown_where;
  int shows = 0, hides = 0;
  std::atomic<bool> woken{false};
  media_testing::FakeVoice* voice = nullptr;
};

TEST_F(MediaPlayer, NothingShowsBeforePlayAndThePictureFollowsTheRectangle) {
  ASSERT_EQ(media_open("MPEG1.MPG"), 1u);  // script paths match without regard to case
  serve_for(100ms);
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(media_isplay(), 0u);
  ASSERT_EQ(media_play(), 1u);
  EXPECT_EQ(media_isplay(), 1u);
  serve_for(200ms);
  EXPECT_GT(shows, 0);
  EXPECT_EQ(shown_where, (Area{0, 0, 1280, 720}));
  EXPECT_EQ(shown_size, (Area{0, 0, 1280, 720}));
  const std::int32_t rect[4] = {64, 36, 384, 216};
  media_size(rect);
  serve_for(100ms);
  EXPECT_EQ(shown_where, (Area{128, 72, 640, 360}));
  EXPECT_EQ(shown_size, (Area{0, 0, 640, 360}));
  // The window's presentation changes (full screen with boxes): placed again at once.
  presentation = {0, 60, 1920, 1080};
  screen_changed();
  serve_for(100ms);
  EXPECT_EQ(shown_where, (Area{192, 60 + 108, 960, 540}));
  // The end clears the playing flag; the last picture stays until close.
  serve_for(1200ms);
  EXPECT_EQ(media_isplay(), 0u);
  EXPECT_EQ(hides, 0);
  EXPECT_EQ(media_close(), 1u);
  EXPECT_EQ(hides, 1);
}

TEST_F(MediaPlayer, PauseCountsNestAndNeverGoBelowZero) {
  EXPECT_EQ(media_pause(), 0u);  // no file
  EXPECT_EQ(media_play(), 0u);
  EXPECT_EQ(media_stop(), 0u);
  ASSERT_EQ(media_open("mpeg4.avi"), 1u);
  EXPECT_EQ(media_pause(), 0u);  // not playing: counted, nothing paused
  EXPECT_EQ(media_pause_count(), 1);
  EXPECT_EQ(media_play(), 1u);   // play forgets the pauses
  EXPECT_EQ(media_pause_count(), 0);
  EXPECT_EQ(media_pause(), 1u);
  EXPECT_EQ(media_pause(), 1u);
  pause_for_background();
  EXPECT_EQ(media_pause_count(), 3);
  EXPECT_EQ(media_isplay(), 1u);  // paused is still playing
  serve_for(50ms);
  EXPECT_TRUE(voice->paused());
  media_replay();
  resume_from_background();
  EXPECT_TRUE(voice->paused());
  media_replay();
  EXPECT_EQ(media_pause_count(), 0);
  media_replay();
  EXPECT_EQ(media_pause_count(), 0);
  serve_for(50ms);
  EXPECT_FALSE(voice->paused());
  EXPECT_EQ(media_stop(), 1u);
  EXPECT_EQ(media_isplay(), 0u);
  media_replay();  // a stopped file does not run again
  EXPECT_EQ(media_isplay(), 0u);
}

TEST_F(MediaPlayer, VolumeIsAppliedAgainByPlay) {
  ASSERT_EQ(media_open("mpeg1.mpg"), 1u);
  EXPECT_EQ(media_setvol(50), 1u);
  EXPECT_NEAR(voice->gain(), audio::level_gain(-1505), 1e-6);
  media_play();
  media_stop();
  media_play();
  EXPECT_NEAR(voice->gain(), audio::level_gain(-1505), 1e-6);
  media_setvol(0);
  EXPECT_EQ(voice->gain(), 0.0f);
}

TEST_F(MediaPlayer, RefusedOpens) {
  EXPECT_EQ(media_open("missing.mpg"), 0u);
  ASSERT_EQ(media_open("mpeg1.mpg"), 1u);
  minimised = true;
  EXPECT_EQ(media_open("mpeg1.mpg"), 0u);  // and the open file was closed first
  EXPECT_EQ(media_play(), 0u);
  minimised = false;
  // Sound only: opens and plays, never placed.
  ASSERT_EQ(media_open("sound.mp2"), 1u);
  media_play();
  serve_for(200ms);
  EXPECT_EQ(shows, 0);
}

}  // namespace
}  // namespace vorane::media
