// music — MIDI music through a General MIDI synthesizer and CD audio played from track files,
// each one player streamed through a mixer voice, served to the scripts as main-thread requests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "vm/vm.h"

// FluidSynth's types, named here so that only midi_player.cpp includes its headers.
struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;
struct _fluid_midi_event_t;

namespace vorane::music {

// ---- smf.cpp: the Standard MIDI File scanner -------------------------------------------------
// A file the player may play, rewritten in one plain form (6-byte header, an explicit status on
// every event, only channel, system exclusive, tempo and end-of-track events).
struct MidiFile {
  std::vector<std::uint8_t> image;
  std::uint64_t length_us = 0;  // the last event's time through the tempo map
  int tracks = 0;
};
// Formats 0 and 1 with ticks per quarter note, bare or in a RIFF RMID "data" chunk. nullopt for
// anything else: truncated or oversized chunks, fewer tracks than declared (or over 128),
// running status without a status byte, a variable-length number over four bytes, a data byte
// with its top bit set, a system message other than F0/F7/FF, a tempo event not 3 bytes or 0,
// SMPTE or zero division.
std::optional<MidiFile> scan_midi(std::span<const std::uint8_t> file);

// ---- midi_player.cpp: the synthesizer, the player and the volume trap ---------------------------
// One synthesizer at the mixer's rate with one SoundFont, playing one file through a music
// voice. Every call is the window thread's; the audio thread renders under the same lock.
//
// The volume trap: every controller-7 (channel volume) message the file sends on channel c is
// recorded as recorded[c] (0..15, initially 127) and reaches the synthesizer as
// value × V × 100 / 10000; set_volume sends recorded[c] × V / 100 to every channel. After a
// reset of the synthesizer (each start, or a system exclusive reset in the file) no channel's
// volume is left above recorded[c] × V / 100. The volume V survives a new file; the recorded
// values start at 127 with each one.
class MidiPlayer final : public audio::VoiceSource {
 public:
  enum class StartFailure { none, synth, soundfont, player };
  // Null with `failure` set when the synthesizer, the SoundFont or a player cannot be made.
  static std::unique_ptr<MidiPlayer> create(audio::Mixer& mixer, const std::string& soundfont, StartFailure* failure);
  ~MidiPlayer() override;

  // Takes a scanned file (freeing the one before); false when the player refuses it.
  bool load(const MidiFile& file);
  void unload();
  bool loaded() const { return loaded_; }
  // From the start at once; loops while the repeat flag was set (a piece of length 0 never does).
  bool play();
  // Stops and rewinds: nothing is left for replay.
  bool stop();
  // Nested pause and resume: the first pause of a playing piece holds it where it is (voices,
  // position and all), the matching replay goes on from there.
  void pause();
  void replay();
  int pause_count() const { return pause_count_; }
  void set_volume(int volume);  // clamped to 0..100
  int volume() const { return volume_; }
  void set_repeat(bool repeat) { repeat_ = repeat; }
  // Started, not paused, and not past its last event (a loop, until stopped).
  bool playing();
  // Milliseconds heard since the start, modulo the piece's length; 0 when not playing.
  std::uint32_t position_ms();
  std::uint64_t length_ms() const { return length_us_ / 1000; }
  // The recorded controller-7 value of a channel (tests).
  int recorded_volume(int channel);

  std::size_t read(float* stereo, std::size_t frames) override;

 private:
  MidiPlayer() = default;
  static int on_event(void* self, ::_fluid_midi_event_t* event);
  void release_player();  // under the lock
  void cap_volumes();     // under the lock
  std::uint64_t heard_us() const;  // under the lock

  std::unique_ptr<audio::Voice> voice_;
  ::_fluid_hashtable_t* settings_ = nullptr;
  ::_fluid_synth_t* synth_ = nullptr;
  ::_fluid_player_t* player_ = nullptr;
  std::mutex lock_;  // the synthesizer, the player and the trap, shared with the audio thread
  std::array<int, 16> recorded_{};
  int volume_ = 100;
  // The window thread's.
  std::vector<std::uint8_t> image_;
  std::uint64_t length_us_ = 0;
  bool loaded_ = false, started_ = false, repeat_ = false;
  int pause_count_ = 0;
  // The audio thread's, under the lock: one synthesizer block, and where the piece stands.
  static constexpr std::size_t kBlock = 64;
  float block_[kBlock * 2] = {};
  std::size_t block_at_ = kBlock;
  bool looping_ = false;        // this start goes round and round
  bool idle_ = false;           // the player finished, sound and all: reads deliver nothing
  std::uint64_t heard_frames_ = 0;  // frames delivered to the voice since the start
  int rate_ = audio::kOutputRate;
};

// ---- cd_disc.cpp: the emulated disc, a folder of track files -----------------------------------
// trackNN.wav, .flac or .ogg (NN 01..99, any letter case) decoded by libsndfile. The track count
// is the highest NN; a number without a file, or whose file is not audio libsndfile reads
// (1 or 2 channels), is a data track of length 0.
struct CdTrack {
  bool audio = false;
  std::uint32_t seconds = 0;   // frames / rate, truncated
  std::string path;            // host path; empty for a data track
};
struct Disc {
  std::vector<CdTrack> tracks;  // [0] is track 1
  int count() const { return static_cast<int>(tracks.size()); }
};
Disc read_disc(const std::string& folder);
// The disc's folder: `cdda` under `cd_root` when that exists, else under `game_dir`; empty
// when neither holds one.
std::string find_disc_folder(const std::string& cd_root, const std::string& game_dir);

// ---- cd_player.cpp: playing the disc ---------------------------------------------------------
// The fade: a factor 0..10000 moved by ±313 per tick, one tick every fade / 32 ms (at least 1 ms)
// of the track's own clock (a paused disc holds its fade), clamped; at 0 or 10000 the fade ends
// and a fade-out that stops does so. The gain heard is
// (65535 × factor / 10000 × volume / 100, unsigned, in that order) / 65535.
constexpr int kFadeStep = 313;
constexpr int kFullFactor = 10000;
float cd_gain(int factor, int volume);

class CdPlayer {
 public:
  // `post_event` (may be null) is called from the audio thread when a track ends or a fade-out
  // finishes; the window thread then calls serve_events.
  CdPlayer(audio::Mixer& mixer, std::string folder, void (*post_event)());
  ~CdPlayer();

  std::uint32_t play(int track, int fade_ms);
  std::uint32_t stop(int fade_ms);
  std::uint32_t pause();
  std::uint32_t replay();
  std::uint32_t set_volume(int volume);  // clamped to 0..100
  int volume() const;
  bool playing_unpaused();
  // Seconds by type: 1 left in the track, 2 into the disc, 3 left in the disc, others into the
  // track; the last two seconds of each track are not counted, negatives are 0.
  std::int32_t position(int type);
  std::int32_t length(int track);
  int set_repeat(int mode);  // the previous mode
  std::uint32_t eject();
  // What the audio thread flagged: a finished fade-out stops; a track's end goes on by the
  // repeat mode (0 and unknown modes stop, 1 the same track, 2 the next audio track up to the
  // last, 3 the next audio track after the last wrapping to 1, stopping when it comes back).
  void serve_events();
  const Disc& disc() const { return disc_; }
  int current_track() const { return current_; }

 private:
  class TrackSource;
  bool start_track(int track);  // opens and plays; the fade goes on
  void stop_now();

  audio::Mixer& mixer_;
  const std::string folder_;
  void (*const post_event_)();
  Disc disc_;
  bool playing_ = false, door_open_ = false;
  int current_ = 0, pause_count_ = 0, mode_ = 0;
  // Shared with the audio thread under `fade_lock_`.
  struct Fade {
    int factor = kFullFactor, step = 0, volume = 100;
    bool stop_after = false;
    std::uint64_t interval_frames = 0, countdown = 0;  // at the track's rate
    int interval_ms = 0;
    bool faded_out = false, ended = false;
  };
  mutable std::mutex fade_lock_;
  Fade fade_;
  std::unique_ptr<TrackSource> source_;
  std::unique_ptr<audio::Voice> voice_;
};

// ---- state.cpp, midi_builtins.cpp, cd_builtins.cpp: the players of a run ------------------------
struct Options {
  std::string soundfont;  // empty: TimGM6mb
  std::string cd_root;    // --cd-root
};
void configure(const Options& options);
constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Music when `on`: a start-up failure is reported and leaves music off (every midi_ built-in 0).
void start_music(bool on);
void stop_music();
// CD audio when `on`: the disc is read from its folder (none: no disc).
void start_cd(bool on, const std::string& game_dir, void (*post_event)());
void stop_cd();
// The background switch, through the players' own pause and replay.
void pause_music();
void resume_music();
void pause_cd();
void resume_cd();
// The window thread's turn after the CD player's audio-thread event.
void serve_cd_events();

// Requests 1144–1154 (midi_) and 1124–1134 (cd_); each answers 0 while its player is off.
constexpr int kMidiRequestCount = 11;
constexpr int kCdRequestCount = 11;
extern const vm::WindowRequest kMidiRequests[kMidiRequestCount];
extern const vm::WindowRequest kCdRequests[kCdRequestCount];

#define VORANE_MUSIC_BUILTIN(name) std::uint32_t bi_##name(vm::Args args);
VORANE_MUSIC_BUILTIN(midi_load)
VORANE_MUSIC_BUILTIN(midi_free)
VORANE_MUSIC_BUILTIN(midi_play)
VORANE_MUSIC_BUILTIN(midi_stop)
VORANE_MUSIC_BUILTIN(midi_pause)
VORANE_MUSIC_BUILTIN(midi_replay)
VORANE_MUSIC_BUILTIN(midi_setvol)
VORANE_MUSIC_BUILTIN(midi_getvol)
VORANE_MUSIC_BUILTIN(midi_isplay)
VORANE_MUSIC_BUILTIN(midi_getpos)
VORANE_MUSIC_BUILTIN(midi_repeat)
VORANE_MUSIC_BUILTIN(cd_play)
VORANE_MUSIC_BUILTIN(cd_stop)
VORANE_MUSIC_BUILTIN(cd_pause)
VORANE_MUSIC_BUILTIN(cd_replay)
VORANE_MUSIC_BUILTIN(cd_setvol)
VORANE_MUSIC_BUILTIN(cd_getvol)
VORANE_MUSIC_BUILTIN(cd_isplay)
VORANE_MUSIC_BUILTIN(cd_getpos)
VORANE_MUSIC_BUILTIN(cd_getlen)
VORANE_MUSIC_BUILTIN(cd_repeat)
VORANE_MUSIC_BUILTIN(cd_eject)
#undef VORANE_MUSIC_BUILTIN

}  // namespace vorane::music
