// The video's sound through a real mix: the decoded sound, queued and pulled by a video voice,
// comes out of the mixer as ffmpeg decodes it to 48 kHz stereo float, at gain 1 whatever the
// master volume, and scaled by the level media_setvol gives.
#include <gtest/gtest.h>

#include <cmath>

#include "media/media.h"
#include "media_fixture.h"

namespace vorane::media {
namespace {

std::vector<float> mixed(const std::string& path, float gain, std::int32_t master_level) {
  std::unique_ptr<MediaFile> file = MediaFile::open(path, 1, nullptr);
  EXPECT_TRUE(file);
  if (!file) return {};
  SoundQueue queue;
  std::vector<float> sound;
  while (file->decode(sound) != MediaFile::Piece::end) {
  }
  queue.append(sound.data(), sound.size() / 2);
  audio::Mixer mixer;
  mixer.set_master_volume_level(master_level);
  std::unique_ptr<audio::Voice> voice = mixer.open_voice(queue, kSoundRate, audio::VoiceKind::video);
  voice->set_gain(gain);
  std::vector<float> out;
  for (std::size_t done = 0; done < sound.size() / 2; done += 1024) {
    std::vector<float> block(2 * 1024);
    mixer.render(block.data(), 1024);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(sound.size());
  EXPECT_EQ(voice->played_frames(), sound.size() / 2);
  return out;
}

TEST(MixerVoice, TheSoundComesOutAsFfmpegDecodesIt) {
  VORANE_REQUIRE_VIDEOS();
  const std::string path = media_testing::video_path("mpeg4.avi");
  const std::vector<float> theirs = media_testing::floats_of(media_testing::ffmpeg_decode(path, "-map 0:a:0 -f f32le -ac 2 -ar 48000"));
  // The master volume is the slots' and the music's, never the video's.
  const std::vector<float> ours = mixed(path, 1.0f, -1000);
  ASSERT_EQ(ours.size(), theirs.size());
  float most = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) most = std::max(most, std::fabs(ours[i] - theirs[i]));
  EXPECT_LE(most, 1e-6f);
  const float gain = audio::level_gain(volume_level(50));
  const std::vector<float> half = mixed(path, gain, 0);
  for (std::size_t i = 0; i < half.size(); i += 97) EXPECT_NEAR(half[i], ours[i] * gain, 1e-6f) << i;
}

}  // namespace
}  // namespace vorane::media
