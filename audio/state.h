// The sound layer's state: one object per process. The slots are the window thread's (every
// snd_ request is served there); a playing stream's refill thread shares its slot's decoder
// and loop fields under the slot's lock.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio.h"

namespace vorane::audio::detail {

constexpr std::size_t kEffectRecordBytes = 28;  // the largest effect record (chorus, flanger)

struct Slot {
  std::string file_name;
  bool play_looping = false;  // the loop flag of the last play (always set for streams)
  int pause_count = 0;
  std::shared_ptr<SoundBuffer> buffer;  // null: empty
  bool control_fx = false;              // the buffer takes effects
  bool streaming = false;
  std::uint32_t effect_bits = 0;        // bit order: chorus … reverb
  std::array<std::array<std::uint8_t, kEffectRecordBytes>, 8> effect_records{};
  std::unique_ptr<SoundFile> file;      // streams: the file and its decoder
  std::uint64_t length_ms = 0;
  std::optional<std::string> comment;   // Ogg: the COMMENT= tag
  std::uint64_t start_offset = 0;       // decoded bytes: where the next play starts
  // The stream's refill thread and what it shares, under `lock`.
  std::mutex lock;
  std::thread thread;
  std::atomic<bool> stop_request{false};
  std::uint32_t stream_bytes = 0;       // two seconds of the decoded format
  bool stream_loop = false;
  std::uint64_t loop_start = 0;         // decoded bytes
  std::uint64_t delivered = 0;          // decoded bytes written since the play
  bool ended = false;                   // the data ran out without looping
  int last_filled = 0;                  // the half filled last: 0 or 1

  // A process that ends without stop_sound still ends its refill thread first.
  ~Slot() {
    stop_request.store(true);
    if (thread.joinable()) thread.join();
  }
};

struct State {
  Mixer mixer;
  std::unique_ptr<AudioOut> output;  // null: no device
  bool enabled = false;              // the device started: loads can succeed
  std::array<Slot, kSoundSlots> slots;
  std::int32_t margin_ms = 0;        // silence appended by static loads
  std::atomic<int> global_sound{1};  // the live GlobalSound value
};
extern State g_state;

}  // namespace vorane::audio::detail
