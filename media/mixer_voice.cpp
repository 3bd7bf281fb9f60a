// The player's sound as a video voice of the mix.
#include "media/media.h"

namespace vorane::media {
namespace {

// Each SoundVoice call goes straight to the mixer voice this object owns.
class MixerVoice final : public SoundVoice {
 public:
  explicit MixerVoice(std::unique_ptr<audio::Voice> voice) : voice_(std::move(voice)) {}
  void set_gain(float linear) override { voice_->set_gain(linear); }
  void set_paused(bool paused) override { voice_->set_paused(paused); }
  std::uint64_t played_frames() const override { return voice_->played_frames(); }
  void discard_queued() override { voice_->discard_queued(); }

 private:
  std::unique_ptr<audio::Voice> voice_;
};

}  // namespace

std::unique_ptr<SoundVoice> open_mixer_voice(SoundQueue& source) {
  // The voice pulls from the player's sound queue at kSoundRate and joins the mix as a video
  // voice.
  std::unique_ptr<audio::Voice> voice = audio::mixer().open_voice(source, kSoundRate, audio::VoiceKind::video);
  // When the mixer gives no voice, the player runs without one, and the wall clock times the
  // pictures.
  if (!voice) return nullptr;
  return std::make_unique<MixerVoice>(std::move(voice));
}

}  // namespace vorane::media
