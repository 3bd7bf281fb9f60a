// One open file playing: a thread of its own decodes ahead (a few pictures, a quarter second
// of sound), shows each picture when the clock reaches its time (converting only the newest
// one due: late pictures are dropped unconverted) and ends or repeats the file once the last
// picture has had its time and the sound has run out. Commands from the window thread are
// flags under one lock; the file, the queue of pictures and the converter are the thread's.
#include <algorithm>
#include <chrono>
#include <deque>

extern "C" {
#include <libavutil/frame.h>
}

#include "media/media.h"

namespace vorane::media {
namespace {

constexpr std::size_t kPicturesAhead = 3;
constexpr std::size_t kMostPictures = 32;          // sound far behind the pictures: stop there
constexpr std::size_t kSoundAhead = kSoundRate / 4;
constexpr std::size_t kMostSound = 8 * kSoundRate;  // pictures far behind the sound: stop there
constexpr std::int64_t kLongestWait = 20000;        // µs between looks while playing
// A voice that plays nothing for this long while sound waits has no device pulling it: the
// sound is dropped and the wall clock times the pictures.
constexpr auto kDeafAfter = std::chrono::seconds(1);

struct Queued {
  AVFrame* frame;
  std::int64_t time, duration;
};

}  // namespace

struct Player::Impl {
  std::unique_ptr<MediaFile> file;
  PlayerHooks hooks;
  SoundQueue sound;
  std::unique_ptr<SoundVoice> voice;
  PlaybackClock clock;
  PictureConverter converter;

  std::thread thread;
  mutable std::mutex mutex;  // the commands below
  std::condition_variable wake;
  bool quit = false, running = false, paused = false, repeat = false;
  bool restart_asked = false, reconvert_asked = false;
  int picture_width = 0, picture_height = 0;
  std::atomic<bool> ended{false};

  // The thread's own.
  std::deque<Queued> pictures;
  AVFrame* shown = nullptr;
  std::int64_t shown_until = 0;
  std::int64_t sound_until = 0;   // the end of the sound decoded so far, heard or not
  bool file_ended = false;
  bool at_start = true;           // nothing played since the file was opened or rewound
  bool sound_ran_out = false;
  bool sound_dropped = false;     // the voice was found deaf: sound is decoded and let go
  std::int64_t last_sound_clock = -1;
  std::chrono::steady_clock::time_point sound_clock_moved;
  std::int64_t first_sound_time = 0;
  bool have_sound_time = false;
  std::vector<float> scratch;

  std::mutex picture_mutex;
  Picture front, back;

  ~Impl() {
    for (Queued& q : pictures) av_frame_free(&q.frame);
    av_frame_free(&shown);
  }

  bool wants_more() const;
  void notice_deaf_voice(std::int64_t now);
  void decode_one();
  void cue();
  void restart();
  std::int64_t step();
  void publish(const AVFrame* frame, int width, int height);
  void run();
};

bool Player::Impl::wants_more() const {
  if (file_ended || pictures.size() >= kMostPictures || sound.buffered() >= kMostSound) return false;
  return (file->has_video() && pictures.size() < kPicturesAhead) || (file->has_audio() && sound.buffered() < kSoundAhead);
}

void Player::Impl::notice_deaf_voice(std::int64_t now) {
  if (!voice || sound_ran_out || sound.buffered() == 0) return;
  const auto wall = std::chrono::steady_clock::now();
  if (now != last_sound_clock) {
    last_sound_clock = now;
    sound_clock_moved = wall;
  } else if (wall - sound_clock_moved > kDeafAfter) {
    sound_ran_out = sound_dropped = true;
    sound.clear();
    clock.sound_ended();
  }
}

void Player::Impl::decode_one() {
  scratch.clear();
  switch (file->decode(scratch)) {
    case MediaFile::Piece::picture: {
      AVFrame* frame = av_frame_alloc();
      if (!frame) return;
      av_frame_move_ref(frame, file->picture());
      pictures.push_back({frame, file->picture_time(), file->picture_duration()});
      break;
    }
    case MediaFile::Piece::sound:
      if (!have_sound_time) {
        first_sound_time = file->sound_time();
        have_sound_time = true;
      }
      sound_until = std::max(sound_until, file->sound_time() + static_cast<std::int64_t>(scratch.size() / 2) *
                                                                   1000000 / kSoundRate);
      // Without a voice the sound is not kept: the wall clock times the pictures.
      if (voice && !sound_dropped) sound.append(scratch.data(), scratch.size() / 2);
      break;
    case MediaFile::Piece::end: file_ended = true; break;
  }
}

// Decodes until the first picture (and, with sound, some sound) is ready.
void Player::Impl::cue() {
  while (!file_ended && pictures.size() < kMostPictures && sound.buffered() < kMostSound &&
         ((file->has_video() && pictures.empty()) || (file->has_audio() && !have_sound_time)))
    decode_one();
}

// Back to the start (unless nothing has moved since the file was opened), the clock at the
// first sound or picture.
void Player::Impl::restart() {
  if (!at_start) {
    for (Queued& q : pictures) av_frame_free(&q.frame);
    pictures.clear();
    sound.clear();
    if (voice) voice->discard_queued();
    have_sound_time = false;
    shown_until = sound_until = 0;
    file_ended = !file->rewind();
    cue();
  }
  at_start = false;
  sound_ran_out = sound_dropped = false;
  last_sound_clock = -1;
  ended.store(false);
  const bool timed_by_sound = voice && have_sound_time;
  const std::int64_t start = timed_by_sound ? first_sound_time : !pictures.empty() ? pictures.front().time : 0;
  clock.restart(start, timed_by_sound ? PlaybackClock::Frames([this] { return voice->played_frames(); })
                                      : PlaybackClock::Frames());
}

void Player::Impl::publish(const AVFrame* frame, int width, int height) {
  if (!frame || width <= 0 || height <= 0) return;
  back.width = width;
  back.height = height;
  back.pitch = padded_pitch(width);
  back.pixels.resize(static_cast<std::size_t>(back.pitch) * static_cast<std::size_t>(height + 1));
  if (!converter.convert(*frame, width, height, back.pixels.data(), back.pitch, true)) return;
  {
    std::lock_guard lock(picture_mutex);
    back.serial = front.serial + 1;
    std::swap(front, back);
  }
  if (hooks.picture_ready) hooks.picture_ready();
}

// One look while playing: decode ahead, show what is due, notice the end. How long to wait.
std::int64_t Player::Impl::step() {
  while (wants_more()) decode_one();
  // Sound so far behind the pictures that no more fit while the sound has run dry: the clock
  // (the sound) cannot move, so the oldest picture goes to make room.
  if (pictures.size() >= kMostPictures && sound.buffered() == 0 && !file_ended) {
    av_frame_free(&pictures.front().frame);
    pictures.pop_front();
    return 0;
  }
  const std::int64_t now = clock.now();
  notice_deaf_voice(now);
  // Only the newest picture that is due is worth converting.
  while (pictures.size() >= 2 && pictures[1].time <= now) {
    av_frame_free(&pictures.front().frame);
    pictures.pop_front();
  }
  if (!pictures.empty() && pictures.front().time <= now) {
    av_frame_free(&shown);
    shown = pictures.front().frame;
    shown_until = pictures.front().time + pictures.front().duration;
    pictures.pop_front();
    int width, height;
    {
      std::lock_guard lock(mutex);
      width = picture_width;
      height = picture_height;
    }
    publish(shown, width, height);
  }
  if (file_ended && !sound_ran_out && sound.buffered() == 0) {
    sound_ran_out = true;
    clock.sound_ended();
  }
  // The end: every picture has had its time and the sound has been heard (or, without a voice
  // to hear it, its time has passed too).
  if (file_ended && pictures.empty() && sound.buffered() == 0 && clock.now() >= std::max(shown_until, sound_until)) {
    bool again;
    {
      std::lock_guard lock(mutex);
      again = repeat;
    }
    if (again) {
      restart();
      clock.set_running(true);
      return 0;
    }
    std::lock_guard lock(mutex);
    running = false;
    ended.store(true);
    return 0;
  }
  std::int64_t wait = kLongestWait;
  if (!pictures.empty()) wait = std::min(wait, pictures.front().time - now);
  else if (file_ended) wait = std::min(wait, std::max(shown_until, sound_until) - now);
  return std::max<std::int64_t>(wait, 1000);
}

void Player::Impl::run() {
  std::unique_lock lock(mutex);
  bool voice_paused = true;
  auto follow_voice = [&](bool pause) {
    if (voice && pause != voice_paused) voice->set_paused(pause);
    voice_paused = pause;
  };
  for (;;) {
    if (quit) return;
    if (restart_asked) {
      restart_asked = false;
      lock.unlock();
      restart();
      lock.lock();
      continue;
    }
    if (reconvert_asked) {
      reconvert_asked = false;
      const int width = picture_width, height = picture_height;
      lock.unlock();
      publish(shown, width, height);
      lock.lock();
      continue;
    }
    if (!running || paused) {
      clock.set_running(false);
      last_sound_clock = -1;  // a pause is no deafness
      // A stopped file's voice plays its fade to the end before it pauses.
      if (paused || sound.buffered() == 0) follow_voice(true);
      if (voice && !voice_paused) wake.wait_for(lock, std::chrono::milliseconds(5));
      else wake.wait(lock);
      continue;
    }
    follow_voice(false);
    clock.set_running(true);
    lock.unlock();
    const std::int64_t wait = step();
    lock.lock();
    if (wait > 0)
      wake.wait_for(lock, std::chrono::microseconds(wait),
                    [&] { return quit || restart_asked || reconvert_asked || !running || paused; });
  }
}

Player::Player(std::unique_ptr<MediaFile> file, PlayerHooks hooks) : impl_(std::make_unique<Impl>()) {
  Impl& p = *impl_;
  p.file = std::move(file);
  p.hooks = std::move(hooks);
  if (p.file->has_audio() && p.hooks.open_voice) p.voice = p.hooks.open_voice(p.sound);
  if (p.voice) p.voice->set_paused(true);
  p.cue();
  p.thread = std::thread([&p] { p.run(); });
}

Player::~Player() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->quit = true;
  }
  impl_->wake.notify_all();
  impl_->thread.join();
  impl_->voice.reset();  // the audio thread reads the queue no more
}

bool Player::has_video() const { return impl_->file->has_video(); }
int Player::width() const { return impl_->file->width(); }
int Player::height() const { return impl_->file->height(); }

void Player::play() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->running = true;
    impl_->paused = false;
    impl_->restart_asked = true;
    impl_->ended.store(false);
  }
  impl_->wake.notify_all();
}

void Player::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->running) return;
    impl_->running = false;
    impl_->sound.fade_out();
  }
  impl_->wake.notify_all();
}

void Player::set_paused(bool paused) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->paused = paused;
  }
  impl_->wake.notify_all();
}

void Player::set_repeat(bool repeat) {
  std::lock_guard lock(impl_->mutex);
  impl_->repeat = repeat;
}

void Player::set_gain(float linear) {
  if (impl_->voice) impl_->voice->set_gain(linear);
}

bool Player::ended() const { return impl_->ended.load(); }

void Player::set_picture_size(int width, int height) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->picture_width = std::clamp(width, 0, kLargestPictureSide);
    impl_->picture_height = std::clamp(height, 0, kLargestPictureSide);
    impl_->reconvert_asked = true;
  }
  impl_->wake.notify_all();
}

bool Player::take_picture(const std::function<void(const Picture&)>& show) {
  std::lock_guard lock(impl_->picture_mutex);
  if (impl_->front.serial == 0) return false;
  show(impl_->front);
  return true;
}

std::int64_t Player::position() const { return impl_->clock.now(); }

}  // namespace vorane::media
