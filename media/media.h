// media — one video or media file played over the game. FFmpeg demuxes and decodes it on a
// thread of the player's own; its sound, resampled to the mix rate, plays through a mixer
// voice whose played frames are the clock the pictures are timed by (the wall clock when the
// file has no sound); each picture that is due is converted to BGRA at the size it is shown
// at and handed to the window thread, which draws it over the presentation. The media_
// built-ins are main-thread requests 1204–1213.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "vm/vm.h"

struct AVFrame;

namespace vorane::media {

// ---- media_file.cpp: demuxing and decoding -----------------------------------------------------
// Every file's sound comes out as interleaved stereo float at the mix rate.
constexpr int kSoundRate = audio::kOutputRate;
// Pictures wider or taller than this are refused (a damaged header must not make us allocate
// gigabytes).
constexpr int kLargestPictureSide = 8192;

// FFmpeg's own log lines stay off stderr: its complaints about damaged files are ours to
// report (once per process; the opens and the converter call it).
void silence_ffmpeg_log();

class MediaFile {
 public:
  // A file by host path, or a whole file image in memory. Null, with the reason, when the
  // container cannot be read or it has neither a decodable video stream (at most 8192 pixels a
  // side) nor a decodable audio stream. `decode_threads`: the video decoder's threads (0: as
  // many as the processor has).
  static std::unique_ptr<MediaFile> open(const std::string& host_path, int decode_threads, std::string* why);
  static std::unique_ptr<MediaFile> open_memory(std::vector<std::uint8_t> image, int decode_threads, std::string* why);
  ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  bool has_video() const;
  bool has_audio() const;
  int width() const;   // pixels; 0 without video
  int height() const;

  enum class Piece { picture, sound, end };
  // Decodes on until a picture is ready (picture()), some sound was appended to `sound`, or the
  // file ends; a cut or damaged file ends where it stops making sense, never loops.
  Piece decode(std::vector<float>& sound);
  // The picture of the last `picture` piece, its time and how long it lasts, in microseconds
  // from the start of the file. Frames without a timestamp follow the one before by its
  // duration (the stream's frame rate, else 1/25 s).
  AVFrame* picture() const;
  std::int64_t picture_time() const;
  std::int64_t picture_duration() const;
  // Time of the first sound frame the last `sound` piece appended, microseconds.
  std::int64_t sound_time() const;
  // Back to the start of the file; false when it cannot seek (the caller ends there).
  bool rewind();

 private:
  MediaFile();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- picture_converter.cpp: pictures to BGRA ---------------------------------------------------
// The scaler the conversion uses, as libswscale's flag and as ffmpeg's -sws_flags names it.
extern const int kScaleFlags;
extern const char* const kScaleFlagsName;
// Converts decoded pictures to rows of blue, green, red, 255 at any size up to 8192 a side,
// with the stream's colour matrix and range (BT.601, limited range, when the file says none).
// libswscale's vector code writes whole blocks, past a row's last pixel and past the last row:
// a buffer laid out by padded_pitch with one spare row takes that and is converted into
// directly; any other goes through a padded one of the converter's own and is copied.
constexpr int kPitchAlignment = 64;  // bytes
constexpr int padded_pitch(int width) { return (4 * width + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment; }
class PictureConverter {
 public:
  PictureConverter();
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;
  // `out` holds height rows of `pitch` bytes (height + 1 when `spare_row`); false when the
  // sizes are out of range or the scaler cannot convert that format.
  bool convert(const AVFrame& picture, int width, int height, std::uint8_t* out, int pitch, bool spare_row = false);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- placement.cpp: where the picture goes in the window ----------------------------------------
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};
// A logical-screen rectangle (left, top, right, bottom; empty: the whole screen) placed in the
// window, given where the logical screen is shown there: offset by the presentation's origin
// when it has the logical size, else scaled, x = pw × left / width + px and so on, all in
// 64-bit arithmetic. Coordinates and sizes are kept within ±2^29, so that a position plus a size still fits an int.
Area place_picture(const std::int32_t rect[4], Area presentation, int logical_width, int logical_height);
// The level media_setvol stores: 5000 × log10(v / 100) truncated for 0 < v ≤ 100, 0 above
// 100, -10000 at or below 0 (50 gives -1505).
std::int32_t volume_level(std::int32_t volume);

// ---- playback_clock.cpp: the time pictures are shown by -----------------------------------------
// Microseconds of media time. While the sound plays, its voice's played frames tell the time;
// without sound, or once it has run out, a steady clock carries on from where it was.
class PlaybackClock {
 public:
  using Frames = std::function<std::uint64_t()>;  // the voice's played frames
  // The clock at `time`, stopped, counting from the sound (when `frames` is set) or the wall.
  void restart(std::int64_t time, Frames frames);
  void set_running(bool running);
  // The sound has run out: the wall clock takes over from the time it gave last.
  void sound_ended();
  std::int64_t now() const;

 private:
  std::int64_t wall_now() const;
  mutable std::mutex mutex_;
  Frames frames_;
  std::uint64_t frames_at_start_ = 0;
  std::int64_t base_ = 0;           // media time at the reference point
  std::int64_t wall_started_ = 0;   // steady microseconds when the wall clock last ran on
  bool running_ = false;
};

// ---- sound_queue.cpp: decoded sound waiting for the voice ---------------------------------------
// The player thread appends interleaved stereo frames; the audio thread reads them. A fade-out
// (stop) ramps what is read next down to silence over kFadeFrames and then reads nothing.
constexpr std::size_t kFadeFrames = kSoundRate / 100;  // 10 ms
class SoundQueue final : public audio::VoiceSource {
 public:
  // Audio thread: up to `frames` frames into `stereo`; fewer when no more are ready.
  std::size_t read(float* stereo, std::size_t frames) override;
  void append(const float* stereo, std::size_t frames);
  std::size_t buffered() const;  // frames
  // Drops what waits and ends a fade.
  void clear();
  void fade_out();
  // Frames read since the last clear.
  std::uint64_t delivered() const;

 private:
  mutable std::mutex mutex_;
  std::vector<float> samples_;   // frames [head_, end) are waiting
  std::size_t head_ = 0;
  std::uint64_t delivered_ = 0;
  bool fading_ = false;
  std::size_t fade_left_ = 0;    // frames of the fade still to come
};

// What the player's sound is played by: a mixer voice (tests give a fake one).
class SoundVoice {
 public:
  virtual ~SoundVoice() = default;
  virtual void set_gain(float linear) = 0;
  virtual void set_paused(bool paused) = 0;
  virtual std::uint64_t played_frames() const = 0;
  // The frames read from the queue and not yet heard are forgotten (a restart).
  virtual void discard_queued() {}
};

// ---- mixer_voice.cpp: the player's sound through the mix ------------------------------------------
// A video voice of audio::mixer() reading `source` at kSoundRate; null when none opens. The
// master volume does not touch it.
std::unique_ptr<SoundVoice> open_mixer_voice(SoundQueue& source);

// ---- player.cpp: one open file playing ----------------------------------------------------------
struct PlayerHooks {
  // A voice pulling `source` at kSoundRate; null (or no hook): the sound is dropped.
  std::function<std::unique_ptr<SoundVoice>(SoundQueue& source)> open_voice;
  // Player thread: a new picture is ready for take_picture (the window thread should look).
  std::function<void()> picture_ready;
  int decode_threads = 0;
};

// A picture converted for showing: BGRA rows, `pitch` bytes apart (and a spare row).
struct Picture {
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0, pitch = 0;
  std::uint64_t serial = 0;  // grows with every picture published
};

class Player {
 public:
  // Takes the file, cues its first picture and sound; nothing plays until play().
  Player(std::unique_ptr<MediaFile> file, PlayerHooks hooks);
  ~Player();  // stops the thread; the voice goes
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool has_video() const;
  int width() const;
  int height() const;
  // From the start (the cued picture first); pauses and the end are forgotten.
  void play();
  // Playback ends now; the sound fades out over a few milliseconds instead of stopping dead.
  void stop();
  void set_paused(bool paused);
  void set_repeat(bool repeat);
  void set_gain(float linear);
  // The file played to its end without repeating (cleared by play()).
  bool ended() const;
  // The size pictures are converted to from now on (0 × 0: none are converted); the picture
  // shown last is converted again at once.
  void set_picture_size(int width, int height);
  // Calls `show` with the newest converted picture, under the picture lock; false when none.
  bool take_picture(const std::function<void(const Picture&)>& show);
  // Media time in microseconds (tests).
  std::int64_t position() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- media_player.cpp: the player behind the built-ins -------------------------------------------
// What the window side gives the media layer: where the logical screen is shown and whether
// the window is minimised, and what draws the picture. Unset (headless): pictures are neither
// converted nor placed, and a file always opens.
struct Screen {
  // Where the logical screen is shown in the window's client area, in pixels.
  std::function<Area()> presentation;
  std::function<bool()> minimised;
  // Window thread: draws `picture` scaled into `where` over the presentation from now on.
  std::function<void(const Picture& picture, Area where)> show;
  // Window thread: the picture goes (close).
  std::function<void()> hide;
  // Any thread: asks the window thread to call show_picture soon.
  std::function<void()> wake;
};
struct MediaOptions {
  int logical_width = 0, logical_height = 0;
  std::optional<Screen> screen;
  // The sound's voice (none: the files play silently, timed by the wall clock).
  std::function<std::unique_ptr<SoundVoice>(SoundQueue& source)> open_voice;
  int decode_threads = 0;
};
// Every operation below runs on the window thread.
void start_media(MediaOptions options);
// Closes the file and forgets the options; files open no more until the next start.
void stop_media();

// The work of each built-in; the results are the built-ins'.
std::uint32_t media_open(std::string_view script_path);
std::uint32_t media_close();
std::uint32_t media_play();
std::uint32_t media_stop();
std::uint32_t media_pause();
std::uint32_t media_replay();
std::uint32_t media_isplay();
std::uint32_t media_repeat(bool repeat);
// `rect` null: the whole screen.
std::uint32_t media_size(const std::int32_t* rect);
std::uint32_t media_setvol(std::int32_t volume);
// The pause count (tests); 0 without a file.
int media_pause_count();
// The window's presentation changed (size, full screen, minimised): the picture is placed again.
void screen_changed();
// Window thread: the newest picture drawn (after Screen::wake).
void show_picture();
// The background switch: a pause and the matching replay.
void pause_for_background();
void resume_from_background();

// ---- media_builtins.cpp: the media_ built-ins and their requests --------------------------------
constexpr int kMediaRequestCount = 10;
extern const vm::WindowRequest kMediaRequests[kMediaRequestCount];

#define VORANE_MEDIA_BUILTIN(name) std::uint32_t bi_##name(vm::Args args);
VORANE_MEDIA_BUILTIN(media_open)
VORANE_MEDIA_BUILTIN(media_close)
VORANE_MEDIA_BUILTIN(media_play)
VORANE_MEDIA_BUILTIN(media_stop)
VORANE_MEDIA_BUILTIN(media_pause)
VORANE_MEDIA_BUILTIN(media_replay)
VORANE_MEDIA_BUILTIN(media_isplay)
VORANE_MEDIA_BUILTIN(media_repeat)
VORANE_MEDIA_BUILTIN(media_size)
VORANE_MEDIA_BUILTIN(media_setvol)
#undef VORANE_MEDIA_BUILTIN

}  // namespace vorane::media
