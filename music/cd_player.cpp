// The CD player: one track file at a time streamed through a CD voice at the file's own rate.
// The fade and the volume are applied by the track's source on the audio thread, tick by tick
// on the track's own frames, so that a fade's steps fall on exact frames; what must happen on
// the window thread afterwards (a track's end, a fade-out that stops) is flagged and posted.
#include <sndfile.h>

#include <algorithm>

#include "music/music.h"

namespace vorane::music {

// Both inputs are clamped first so that 65535 × 10000 still fits in 32 bits. Each division
// truncates as the steps go: factor 5000 and volume 50 give 32767, then 16383, so the gain is just
// under 0.25.
float cd_gain(int factor, int volume) {
  const std::uint32_t f = static_cast<std::uint32_t>(std::clamp(factor, 0, kFullFactor));
  const std::uint32_t v = static_cast<std::uint32_t>(std::clamp(volume, 0, 100));
  return static_cast<float>(65535u * f / 10000u * v / 100u) / 65535.0f;
}

// Owns the open file and closes it when destroyed. It reads the owner's fade under the owner's
// lock, so it must not outlive the CdPlayer that made it.
class CdPlayer::TrackSource final : public audio::VoiceSource {
 public:
  TrackSource(CdPlayer& owner, SNDFILE* file, int channels) : owner_(owner), file_(file), channels_(channels) {}
  ~TrackSource() override { sf_close(file_); }

  // Returns fewer frames than asked only at the track's end or when a stopping fade-out finishes;
  // either case sets done_, so the track is flagged once.
  std::size_t read(float* stereo, std::size_t frames) override {
    if (done_) return 0;
    scratch_.resize(frames * static_cast<std::size_t>(channels_));
    const sf_count_t read = sf_readf_float(file_, scratch_.data(), static_cast<sf_count_t>(frames));
    std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
    for (std::size_t i = 0; i < got; ++i) {
      stereo[2 * i] = scratch_[i * static_cast<std::size_t>(channels_)];
      // With a mono file channels_ − 1 is 0, so both sides take the one sample; a stereo file
      // gives samples 0 and 1.
      stereo[2 * i + 1] = scratch_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channels_ - 1)];
    }
    bool post = false;
    {
      std::lock_guard lock(owner_.fade_lock_);
      Fade& f = owner_.fade_;
      for (std::size_t i = 0; i < got;) {
        std::size_t run = got - i;
        // While a fade steps, a run ends at the next tick so each run has one gain: with countdown
        // 100 and 256 frames read, 100 frames get the old gain and the rest the next.
        if (f.step != 0) run = static_cast<std::size_t>(std::min<std::uint64_t>(run, f.countdown));
        const float gain = cd_gain(f.factor, f.volume);
        for (std::size_t j = 2 * i; j < 2 * (i + run); ++j) stereo[j] *= gain;
        i += run;
        // A stepping run never exceeds countdown, so this unsigned subtraction cannot wrap;
        // reaching 0 means a tick falls here.
        if (f.step == 0 || (f.countdown -= run) > 0) continue;
        // A tick of the fade.
        f.factor = std::clamp(f.factor + f.step, 0, kFullFactor);
        f.countdown = f.interval_frames;
        // A fade-in from 0 by 313 reaches 9703 after 31 ticks and 10016, clamped to 10000, on the
        // 32nd, so a fade takes 32 intervals.
        if (f.factor != 0 && f.factor != kFullFactor) continue;
        f.step = 0;
        if (f.stop_after && f.factor == 0) {
          f.stop_after = false;
          f.faded_out = post = done_ = true;
          got = i;  // nothing after the last tick is heard
        }
      }
      // A short read from libsndfile marks the track's end; the done_ test keeps a finished
      // fade-out from also flagging an end.
      if (!done_ && got < frames) f.ended = post = done_ = true;
    }
    // The callback runs after the lock is released, so it never runs while fade_lock_ is held.
    if (post && owner_.post_event_) owner_.post_event_();
    return got;
  }

 private:
  CdPlayer& owner_;
  SNDFILE* const file_;
  const int channels_;
  std::vector<float> scratch_;
  bool done_ = false;  // the audio thread's: the track ended or faded out
};

// disc_ is declared after folder_, so folder_ is already set when read_disc uses it.
CdPlayer::CdPlayer(audio::Mixer& mixer, std::string folder, void (*post_event)())
    : mixer_(mixer), folder_(std::move(folder)), post_event_(post_event), disc_(read_disc(folder_)) {}

CdPlayer::~CdPlayer() { stop_now(); }

void CdPlayer::stop_now() {
  voice_.reset();  // first: the source is read no more
  // Destroying the source closes the track file.
  source_.reset();
  playing_ = false;
  pause_count_ = 0;
  std::lock_guard lock(fade_lock_);
  // Flags raised for the track just dropped are cleared, so serve_events does not act on them
  // later.
  fade_.ended = fade_.faded_out = false;
}

// The file is checked again here; unlike read_disc, it also needs at least one frame.
bool CdPlayer::start_track(int track) {
  stop_now();
  if (track < 1 || track > disc_.count() || !disc_.tracks[static_cast<std::size_t>(track - 1)].audio) return false;
  SF_INFO info{};
  SNDFILE* file = sf_open(disc_.tracks[static_cast<std::size_t>(track - 1)].path.c_str(), SFM_READ, &info);
  if (!file) return false;
  if (info.channels < 1 || info.channels > 2 || info.frames <= 0 || info.samplerate < 1 || info.samplerate > 1000000) {
    sf_close(file);
    return false;
  }
  {
    std::lock_guard lock(fade_lock_);
    // The tick interval is converted to this track's own rate: 31 ms at 44100 Hz gives 31 × 44100
    // / 1000 = 1367 frames.
    fade_.interval_frames = std::max<std::uint64_t>(1, std::uint64_t(fade_.interval_ms) * static_cast<std::uint64_t>(info.samplerate) / 1000);
    // A new fade (countdown 0) waits a full interval. A fade carried over from the previous track
    // keeps what remains, capped at the new interval.
    fade_.countdown = std::min(fade_.countdown == 0 ? fade_.interval_frames : fade_.countdown, fade_.interval_frames);
  }
  source_ = std::make_unique<TrackSource>(*this, file, info.channels);
  voice_ = mixer_.open_voice(*source_, info.samplerate, audio::VoiceKind::cd);
  // playing_ was already cleared by stop_now, so a failed voice leaves the player stopped.
  if (!voice_) {
    source_.reset();
    return false;
  }
  current_ = track;
  playing_ = true;
  pause_count_ = 0;
  return true;
}

std::uint32_t CdPlayer::play(int track, int fade_ms) {
  stop_now();
  {
    std::lock_guard lock(fade_lock_);
    // Without a fade, an interrupted fade snaps to full volume instead of resuming.
    const bool fading = fade_.step != 0;
    fade_.step = 0;
    fade_.stop_after = false;
    if (fade_ms > 0) {
      fade_.factor = 0;
      fade_.step = kFadeStep;
      // 32 ticks of 313 cover 0..10000, so fade_ms / 32 is one tick: 2000 ms gives 62 ms.
      fade_.interval_ms = std::max(1, fade_ms / 32);
      fade_.countdown = 0;  // start_track times the first tick
    } else if (fading) {
      fade_.factor = kFullFactor;
    }
  }
  return !door_open_ && start_track(track) ? 1 : 0;
}

std::uint32_t CdPlayer::stop(int fade_ms) {
  // A pending end or fade-out is handled first, so playing_ is current.
  serve_events();
  if (!playing_) return 1;
  std::unique_lock lock(fade_lock_);
  const bool fading = fade_.step != 0;
  fade_.step = 0;
  if (fade_ms <= 0) {
    if (fading) fade_.factor = kFullFactor;
    lock.unlock();
    stop_now();
    return 1;
  }
  fade_.stop_after = true;
  // The fade-out starts from the current factor, so it is shorter after a half-done fade-in. The
  // voice keeps playing until the audio thread flags faded_out.
  fade_.step = -kFadeStep;
  fade_.interval_ms = std::max(1, fade_ms / 32);
  // playing_ is set only together with a voice, so voice_ exists here.
  fade_.interval_frames = std::max<std::uint64_t>(1, std::uint64_t(fade_.interval_ms) * static_cast<std::uint64_t>(voice_->rate()) / 1000);
  fade_.countdown = fade_.interval_frames;
  return 1;
}

std::uint32_t CdPlayer::pause() {
  serve_events();
  if (!playing_) return 0;
  if (pause_count_++ == 0) voice_->set_paused(true);
  return 1;
}

std::uint32_t CdPlayer::replay() {
  serve_events();
  if (pause_count_ == 0) return 0;
  // A replay while stopped only counts down; stop_now already resets the count to 0.
  if (--pause_count_ == 0 && playing_) voice_->set_paused(false);
  return 1;
}

std::uint32_t CdPlayer::set_volume(int volume) {
  std::lock_guard lock(fade_lock_);
  fade_.volume = std::clamp(volume, 0, 100);
  return 1;
}

int CdPlayer::volume() const {
  std::lock_guard lock(fade_lock_);
  return fade_.volume;
}

bool CdPlayer::playing_unpaused() {
  serve_events();
  return playing_ && pause_count_ == 0;
}

std::int32_t CdPlayer::position(int type) {
  serve_events();
  if (!playing_) return 0;
  const auto seconds = [&](int track) { return static_cast<std::int64_t>(disc_.tracks[static_cast<std::size_t>(track - 1)].seconds); };
  const auto others = [&](int from, int to) {  // Σ (length − 2) of the audio tracks from..to
    std::int64_t sum = 0;
    for (int t = from; t <= to; ++t)
      if (disc_.tracks[static_cast<std::size_t>(t - 1)].audio) sum += seconds(t) - 2;
    return sum;
  };
  // p is the whole seconds the voice has played at the track's rate.
  const std::int64_t p = static_cast<std::int64_t>(voice_->played_frames() / static_cast<std::uint64_t>(voice_->rate()));
  // For a 200 s track at p = 50: left is 148, and type 2 adds (length − 2) of each earlier audio
  // track.
  const std::int64_t left = seconds(current_) - p - 2;
  std::int64_t result = p;
  if (type == 1) result = left;
  if (type == 2) result = p + others(1, current_ - 1);
  if (type == 3) result = left + others(current_ + 1, disc_.count());
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(result, 0, INT32_MAX));
}

std::int32_t CdPlayer::length(int track) {
  if (track == 0) {
    std::int64_t sum = 0;
    // Data tracks have 0 seconds, so they add nothing to the disc's total.
    for (const CdTrack& t : disc_.tracks) sum += t.seconds;
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
  }
  if (track < 1 || track > disc_.count()) return 0;
  return static_cast<std::int32_t>(std::min<std::uint32_t>(disc_.tracks[static_cast<std::size_t>(track - 1)].seconds, INT32_MAX));
}

int CdPlayer::set_repeat(int mode) {
  const int previous = mode_;
  mode_ = mode;
  return previous;
}

std::uint32_t CdPlayer::eject() {
  if (!door_open_) {
    stop_now();
    {
      std::lock_guard lock(fade_lock_);
      fade_.step = 0;
      fade_.stop_after = false;
      fade_.factor = kFullFactor;
    }
    // With the door open the disc is empty, and play answers 0.
    disc_ = Disc{};
    door_open_ = true;
  } else {
    // Closing the door reads the folder again, so the new table reflects the folder's files at
    // that moment.
    disc_ = read_disc(folder_);
    door_open_ = false;
  }
  return 1;
}

void CdPlayer::serve_events() {
  bool ended = false, faded_out = false;
  {
    std::lock_guard lock(fade_lock_);
    // Swapping reads and clears each flag under the lock in one step, so a flag raised later is
    // kept for the next call.
    std::swap(ended, fade_.ended);
    std::swap(faded_out, fade_.faded_out);
    // A finished fade-out leaves factor at 0. Resetting it lets a later play without a fade be
    // heard.
    if (faded_out) fade_.factor = kFullFactor;
  }
  if (!playing_ || (!ended && !faded_out)) return;
  if (faded_out) return stop_now();
  int next = 0;
  const int count = disc_.count();
  const auto audio = [&](int t) { return disc_.tracks[static_cast<std::size_t>(t - 1)].audio; };
  if (mode_ == 1) {
    next = current_;
  } else if (mode_ == 2) {
    for (int t = current_ + 1; t <= count && next == 0; ++t)
      if (audio(t)) next = t;
  } else if (mode_ == 3) {
    // This starts after current_ and wraps from count to 1. With count 5 and current 4 it tries 5,
    // 1, 2, 3 and stops on reaching 4 again.
    for (int t = current_ % count + 1; t != current_ && next == 0; t = t % count + 1)
      if (audio(t)) next = t;
  }
  // No next track, or a next track that fails to start, ends playback.
  if (next == 0 || !start_track(next)) stop_now();
}

}  // namespace vorane::music
