// The scripts' volume, pan and frequency units against the device's hundredths of a decibel.
#include <gtest/gtest.h>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

TEST(Units, KnownLevels) {
  struct Case {
    std::int32_t volume, level;
  } cases[] = {{100, 0}, {50, -1000}, {0, kSilentLevel}, {-5, kSilentLevel}, {150, 0}, {10, -3322}, {1, -6644}};
  for (const Case& c : cases) EXPECT_EQ(volume_to_level(c.volume), c.level) << c.volume;
  EXPECT_EQ(pan_to_level(100), 10000);
  EXPECT_EQ(pan_to_level(-100), -10000);
  EXPECT_EQ(pan_to_level(0), 0);
  EXPECT_EQ(pan_to_level(50), 1000);
}

TEST(Units, EveryVolumeReadsBackUnchanged) {
  for (std::int32_t v = 0; v <= 100; ++v) EXPECT_EQ(level_to_volume(volume_to_level(v)), v) << v;
}

TEST(Units, PanReadsBackTruncated) {
  // The truncation scripts have always seen: 50 reads back 49, 100 reads 99.
  EXPECT_EQ(level_to_pan(pan_to_level(50)), 49);
  EXPECT_EQ(level_to_pan(pan_to_level(-50)), -49);
  EXPECT_EQ(level_to_pan(pan_to_level(100)), 99);
  EXPECT_EQ(level_to_pan(pan_to_level(0)), 0);
}

TEST(Units, GainAndFrequency) {
  EXPECT_FLOAT_EQ(level_gain(0), 1.0f);
  EXPECT_NEAR(level_gain(-2000), 0.1f, 1e-6f);
  EXPECT_EQ(level_gain(kSilentLevel), 0.0f);
  EXPECT_EQ(clamp_frequency(0), 0);
  EXPECT_EQ(clamp_frequency(50), 100);
  EXPECT_EQ(clamp_frequency(22050), 22050);
  EXPECT_EQ(clamp_frequency(500000), 100000);
}

}  // namespace
}  // namespace vorane::audio
