// The picture's place in the window and the volume level, as tables.
#include <gtest/gtest.h>

#include <climits>

#include "media/media.h"

namespace vorane::media {
namespace {

TEST(Placement, FollowsTheRectangleAndThePresentation) {
  constexpr int w = 1280, h = 720;
  const Area same{0, 0, 1280, 720}, centred{320, 180, 1280, 720}, scaled{0, 60, 1920, 1080};
  struct Case {
    const char* what;
    bool whole;
    std::int32_t rect[4];
    Area presentation, expected;
  };
  // rect is left, top, right, bottom in the 1280 × 720 logical space; Area is x, y, width, height.
  // For example, with scaled, left 100 maps to 1920 × 100 / 1280 + 0 = 150, top 50 maps to 1080 ×
  // 50 / 720 + 60 = 135, and the 320 × 240 size becomes 480 × 360.
  const Case cases[] = {
      {"no rectangle: the presentation", true, {}, scaled, scaled},
      {"an empty rectangle: the presentation", false, {100, 100, 100, 300}, centred, centred},
      {"right to left is empty too", false, {300, 0, 100, 50}, same, same},
      {"the logical size: offset", false, {100, 50, 420, 290}, centred, {420, 230, 320, 240}},
      {"scaled: pw × left / width + px", false, {100, 50, 420, 290}, scaled, {150, 135, 480, 360}},
      {"scaling truncates", false, {1, 1, 2, 2}, {0, 0, 1279, 719}, {0, 0, 0, 0}},
      {"extreme edges stay in range", false, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, scaled,
       {-(1 << 29), -(1 << 29), 1 << 29, 1 << 29}},
      {"extreme edges, logical size", false, {INT_MIN, 0, INT_MAX, 10}, same, {-(1 << 29), 0, 1 << 29, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null rectangle means the whole presentation.
    EXPECT_EQ(place_picture(c.whole ? nullptr : c.rect, c.presentation, w, h), c.expected);
  }
}

TEST(Placement, VolumeLevels) {
  // Volume 100 and above gives 0, and 0 or below gives -10000. Volume 1 also reaches -10000, while
  // 10 gives -5000.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {100, 0}, {50, -1505}, {0, -10000}, {-7, -10000}, {101, 0}, {INT_MAX, 0}, {1, -10000}, {10, -5000}, {99, -21},
  };
  for (const auto& [volume, level] : cases) EXPECT_EQ(volume_level(volume), level) << volume;
}

TEST(SoundQueue, ReadsWhatWaitsAndFadesOutToNothing) {
  SoundQueue queue;
  std::vector<float> ones(2 * 2000, 1.0f);
  queue.append(ones.data(), 2000);
  float out[2 * 1500];
  // 1500 of the 2000 frames are read, leaving 500 buffered; delivered counts the 1500 frames read
  // so far.
  EXPECT_EQ(queue.read(out, 1500), 1500u);
  EXPECT_EQ(queue.buffered(), 500u);
  EXPECT_EQ(queue.delivered(), 1500u);
  queue.fade_out();
  queue.append(ones.data(), 2000);  // nothing joins a fade
  std::vector<float> faded(2 * kFadeFrames);
  // The fade is read in two parts, 300 frames and then the rest, so it must continue across reads
  // and total exactly kFadeFrames.
  std::size_t got = queue.read(faded.data(), 300);
  got += queue.read(faded.data() + 2 * got, kFadeFrames);
  EXPECT_EQ(got, kFadeFrames);  // the fade's length, then nothing
  // The left channel must fall strictly on every frame of the fade.
  for (std::size_t i = 1; i < got; ++i) EXPECT_LT(faded[2 * i], faded[2 * (i - 1)]) << i;
  EXPECT_LT(faded[0], 1.0f);
  EXPECT_EQ(queue.read(out, 10), 0u);
  // After clear, appended frames are read again at full value, with no fade left over.
  queue.clear();
  queue.append(ones.data(), 10);
  EXPECT_EQ(queue.read(out, 100), 10u);
  EXPECT_EQ(out[0], 1.0f);
}

}  // namespace
}  // namespace vorane::media
