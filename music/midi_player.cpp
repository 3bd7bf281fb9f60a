// The synthesizer and the player behind the midi_ built-ins. FluidSynth renders in blocks of 64
// frames at the mixer's rate (whole blocks straight into the mix, the rest of a read through
// one block of our own, so that the synthesizer always stands at a block's start); the player moves on by the frames rendered, so the piece's clock is
// the voice's: a paused voice holds every note and the position where they are. Each start
// makes a fresh player over the scanned image (the last one's notes cut, the synthesizer reset)
// and renders from a block boundary, so the first event sounds on the start's first frame.
// The player never resets the synthesizer between rounds of a loop: the channel volumes the
// trap set stay as they are.
#include <fluidsynth.h>

#include <algorithm>

#include "music/music.h"

namespace vorane::music {
namespace {

constexpr int kVolumeController = 7;

void quiet_log(int, const char*, void*) {}

void silence_fluidsynth_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
      fluid_set_log_function(level, quiet_log, nullptr);
  });
}

}  // namespace

std::unique_ptr<MidiPlayer> MidiPlayer::create(audio::Mixer& mixer, const std::string& soundfont, StartFailure* failure) {
  silence_fluidsynth_log();
  std::unique_ptr<MidiPlayer> p(new MidiPlayer);
  *failure = StartFailure::synth;
  p->settings_ = new_fluid_settings();
  if (!p->settings_) return nullptr;
  fluid_settings_setnum(p->settings_, "synth.sample-rate", mixer.output_rate());
  fluid_settings_setint(p->settings_, "player.reset-synth", 0);
  p->synth_ = new_fluid_synth(p->settings_);
  if (!p->synth_) return nullptr;
  *failure = StartFailure::soundfont;
  if (fluid_synth_sfload(p->synth_, soundfont.c_str(), 1) == FLUID_FAILED) return nullptr;
  *failure = StartFailure::player;
  fluid_player_t* probe = new_fluid_player(p->synth_);
  if (!probe) return nullptr;
  delete_fluid_player(probe);
  p->recorded_.fill(127);
  p->rate_ = mixer.output_rate();
  *failure = StartFailure::synth;
  p->voice_ = mixer.open_voice(*p, mixer.output_rate(), audio::VoiceKind::music);
  if (!p->voice_) return nullptr;
  p->voice_->set_paused(true);
  p->idle_ = true;
  *failure = StartFailure::none;
  return p;
}

MidiPlayer::~MidiPlayer() {
  voice_.reset();  // first: the audio thread reads no more
  std::lock_guard lock(lock_);
  release_player();
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

void MidiPlayer::release_player() {
  if (player_) {
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
  }
  fluid_synth_all_sounds_off(synth_, -1);
}

void MidiPlayer::cap_volumes() {
  for (int channel = 0; channel < 16; ++channel) {
    const int most = recorded_[static_cast<std::size_t>(channel)] * volume_ / 100;
    int value = 0;
    if (fluid_synth_get_cc(synth_, channel, kVolumeController, &value) == FLUID_OK && value > most)
      fluid_synth_cc(synth_, channel, kVolumeController, most);
  }
}

// Every event of the piece, on the audio thread inside the render (the lock is held).
int MidiPlayer::on_event(void* self, fluid_midi_event_t* event) {
  auto* p = static_cast<MidiPlayer*>(self);
  const int type = fluid_midi_event_get_type(event);
  const int channel = fluid_midi_event_get_channel(event);
  if (type == 0xB0 && fluid_midi_event_get_control(event) == kVolumeController && channel >= 0 && channel < 16) {
    const int value = fluid_midi_event_get_value(event);
    p->recorded_[static_cast<std::size_t>(channel)] = value;
    // The event itself stays as the file has it: a loop's next round records it again.
    return fluid_synth_cc(p->synth_, channel, kVolumeController, value * p->volume_ * 100 / 10000);
  }
  const int result = fluid_synth_handle_midi_event(p->synth_, event);
  if (type == 0xF0) p->cap_volumes();  // a system reset in the file puts every volume back
  return result;
}

bool MidiPlayer::load(const MidiFile& file) {
  unload();
  image_ = file.image;
  length_us_ = file.length_us;
  {
    std::lock_guard lock(lock_);
    recorded_.fill(127);
  }
  loaded_ = true;
  return true;
}

void MidiPlayer::unload() {
  stop();
  loaded_ = false;
  image_.clear();
  length_us_ = 0;
}

bool MidiPlayer::play() {
  if (!loaded_) return false;
  voice_->set_paused(true);
  {
    std::lock_guard lock(lock_);
    release_player();
    fluid_synth_system_reset(synth_);
    cap_volumes();
    player_ = new_fluid_player(synth_);
    if (!player_) {
      idle_ = true;
      started_ = false;
      return false;
    }
    fluid_player_set_playback_callback(player_, on_event, this);
    if (fluid_player_add_mem(player_, image_.data(), image_.size()) != FLUID_OK) {
      release_player();
      idle_ = true;
      started_ = false;
      return false;
    }
    looping_ = repeat_ && length_us_ > 0;
    fluid_player_set_loop(player_, looping_ ? -1 : 1);
    fluid_player_play(player_);
    block_at_ = kBlock;  // the rest of the last block was never heard
    idle_ = false;
    heard_frames_ = 0;
  }
  started_ = true;
  pause_count_ = 0;
  voice_->set_paused(false);
  return true;
}

bool MidiPlayer::stop() {
  if (!loaded_) return false;
  voice_->set_paused(true);
  std::lock_guard lock(lock_);
  release_player();
  idle_ = true;
  started_ = false;
  pause_count_ = 0;
  return true;
}

void MidiPlayer::pause() {
  if (pause_count_ > 0) {
    ++pause_count_;
  } else if (playing()) {
    pause_count_ = 1;
    voice_->set_paused(true);
  }
}

void MidiPlayer::replay() {
  if (pause_count_ == 0) return;
  if (--pause_count_ == 0 && started_) voice_->set_paused(false);
}

std::uint64_t MidiPlayer::heard_us() const {
  const auto rate = static_cast<std::uint64_t>(rate_);
  return heard_frames_ / rate * 1000000 + heard_frames_ % rate * 1000000 / rate;
}

bool MidiPlayer::playing() {
  if (!started_ || pause_count_ > 0) return false;
  std::lock_guard lock(lock_);
  if (idle_) voice_->set_paused(true);  // nothing more to hear: the device may sleep
  return looping_ ? !idle_ : heard_us() < length_us_;
}

std::uint32_t MidiPlayer::position_ms() {
  if (!playing()) return 0;
  std::lock_guard lock(lock_);
  std::uint64_t us = heard_us();
  if (length_us_ > 0) us %= length_us_;
  return static_cast<std::uint32_t>(us / 1000);
}

void MidiPlayer::set_volume(int volume) {
  std::lock_guard lock(lock_);
  volume_ = std::clamp(volume, 0, 100);
  for (int channel = 0; channel < 16; ++channel)
    fluid_synth_cc(synth_, channel, kVolumeController, recorded_[static_cast<std::size_t>(channel)] * volume_ / 100);
}

int MidiPlayer::recorded_volume(int channel) {
  std::lock_guard lock(lock_);
  return recorded_.at(static_cast<std::size_t>(channel));
}

std::size_t MidiPlayer::read(float* stereo, std::size_t frames) {
  std::lock_guard lock(lock_);
  std::size_t done = 0;
  while (done < frames) {
    if (block_at_ == kBlock) {
      if (idle_) break;
      // Whole blocks straight into the caller's frames; a last part block through our own.
      const std::size_t whole = (frames - done) / kBlock * kBlock;
      if (whole > 0) {
        float* to = stereo + 2 * done;
        fluid_synth_write_float(synth_, static_cast<int>(whole), to, 0, 2, to, 1, 2);
        done += whole;
        if (!player_ || fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) idle_ = true;
        continue;
      }
      fluid_synth_write_float(synth_, static_cast<int>(kBlock), block_, 0, 2, block_, 1, 2);
      block_at_ = 0;
      // The player goes on after the last event until its voices and a grace time have passed.
      if (!player_ || fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) idle_ = true;
    }
    const std::size_t n = std::min(frames - done, kBlock - block_at_);
    std::copy_n(block_ + 2 * block_at_, 2 * n, stereo + 2 * done);
    block_at_ += n;
    done += n;
  }
  heard_frames_ += done;
  return done;
}

}  // namespace vorane::music
