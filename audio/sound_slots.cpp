// The 64 sound slots. A static sound is decoded whole into its buffer at load; a stream keeps
// its file and decoder and plays through a two-second looping buffer whose halves a refill
// step fills in turn: when the cursor has entered one half and the other was filled last,
// the half behind the cursor is filled next.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/state.h"
#include "files/files.h"
#include "platform/platform.h"

namespace vorane::audio {

namespace detail {
// The one State the sound layer shares through state.h; each slot's destructor still stops a
// running refill thread when the process ends without stop_sound.
State g_state;
}  // namespace detail

namespace {

using detail::g_state;
using detail::Slot;

// Inclusive bounds on a buffer's bytes, checked in 64 bits before narrowing; the largest is also
// the cap on a whole-file read at load.
constexpr std::uint32_t kSmallestBuffer = 4;
constexpr std::uint32_t kLargestBuffer = 0x0FFFFFFF;
constexpr std::uint64_t kEffectsAfterMs = 149;  // buffers longer than this take effects
// Each stream's thread polls this often; a half of the two-second buffer plays for a second, so a
// poll has ample time to find the cursor's move.
constexpr auto kRefillPeriod = std::chrono::milliseconds(10);
constexpr std::size_t kCommentBytes = 255;  // the script's buffer holds 256 with the NUL

SoundOptions g_options;  // set by start_sound before any slot is used

// Null for an index outside 0..63 or an empty slot, so callers may use `buffer` without further
// checks.
Slot* loaded(int slot) {
  if (slot < 0 || slot >= kSoundSlots) return nullptr;
  Slot& s = g_state.slots[static_cast<std::size_t>(slot)];
  return s.buffer ? &s : nullptr;
}

// Runs `work` on one slot, or on every slot for -1; false for a slot outside 0..63.
template <class F>
bool each_slot(int slot, F&& work) {
  // -1 reaches every slot, empty ones too, so each `work` must cope with a null buffer.
  if (slot == -1) {
    for (Slot& s : g_state.slots) work(s);
    return true;
  }
  if (slot < 0 || slot >= kSoundSlots) return false;
  work(g_state.slots[static_cast<std::size_t>(slot)]);
  return true;
}

std::uint32_t frame_bytes(const PcmFormat& f) { return static_cast<std::uint32_t>(f.block_align()); }

// Decoded bytes of `ms` milliseconds, 64-bit, cut to a whole frame.
std::uint64_t bytes_of_ms(const PcmFormat& f, std::int32_t ms) {
  // The product is 64-bit because bytes per second × milliseconds can pass 32 bits. At 88200 bytes
  // per second with 4-byte frames, 5 ms is 441 bytes, cut to 440.
  const std::uint64_t bytes = static_cast<std::uint64_t>(f.bytes_per_second()) * static_cast<std::uint64_t>(ms) / 1000;
  return bytes / frame_bytes(f) * frame_bytes(f);
}

std::unique_ptr<SoundFile> read_sound_file(std::string_view name) {
  std::optional<std::vector<std::uint8_t>> image = files::read_whole_file_bytes(name, kLargestBuffer);
  // An empty file is refused here, before any reader sees it.
  if (!image || image->empty()) return nullptr;
  return SoundFile::open(std::move(*image));
}

// The buffer a load makes, or null after the device's message.
std::shared_ptr<SoundBuffer> create_buffer(const PcmFormat& format, std::uint64_t bytes) {
  if (bytes < kSmallestBuffer || bytes > kLargestBuffer) {
    platform::report_text(1, platform::system_message(platform::SystemMessage::sound_buffer_failed));
    return nullptr;
  }
  // The buffer is told whether global_sound is nonzero at the moment it is made; later changes do
  // not reach buffers already made.
  auto buffer = g_state.mixer.create_buffer(format, static_cast<std::uint32_t>(bytes), g_state.global_sound.load() != 0);
  if (!buffer) platform::report_text(1, platform::system_message(platform::SystemMessage::sound_buffer_failed));
  return buffer;
}

bool takes_effects(const PcmFormat& format, std::uint64_t bytes) {
  // Integer milliseconds, strictly above 149: at 176400 bytes per second a buffer needs at least
  // 26460 bytes (150 ms) to take effects.
  return bytes * 1000 / format.bytes_per_second() > kEffectsAfterMs;
}

void end_stream_thread(Slot& s) {
  if (!s.thread.joinable()) return;
  // The flag is cleared after the join so the next play's thread does not leave at once.
  s.stop_request.store(true);
  s.thread.join();
  s.stop_request.store(false);
}

// The thread is joined before the slot's lock is taken: the refill thread takes that lock in
// poll_stream, so joining while holding it could wait forever. All fields then return to their
// empty values so the next load starts clean.
void free_slot(Slot& s) {
  if (!s.buffer) return;
  s.buffer->stop();
  if (s.streaming) s.buffer->set_volume_level(kSilentLevel);
  end_stream_thread(s);
  g_state.mixer.release(s.buffer);
  std::lock_guard lock(s.lock);
  s.buffer.reset();
  s.file.reset();
  s.file_name.clear();
  s.play_looping = s.control_fx = s.streaming = s.stream_loop = s.ended = false;
  s.pause_count = 0;
  s.effect_bits = 0;
  s.effect_records = {};
  s.start_offset = s.loop_start = s.delivered = 0;
  s.stream_bytes = 0;
  s.last_filled = 0;
  s.length_ms = 0;
  s.comment.reset();
}

// The chain is rebuilt from the bits at each play, so sound_set_effect changes take hold at the
// next play; an effect make_effect refuses is left out, and no bits give an empty chain.
void apply_effects(Slot& s) {
  if (!s.control_fx) return;
  std::vector<std::unique_ptr<Effect>> chain;
  for (int effect = 0; effect < kEffectCount; ++effect)
    if (s.effect_bits & (1u << effect))
      if (auto made = make_effect(effect, s.effect_records[static_cast<std::size_t>(effect)], s.buffer->format()))
        chain.push_back(std::move(made));
  s.buffer->set_effects(std::move(chain));
}

// Under the slot's lock: the stream's decoder back to decoded byte `position`.
void seek_stream(Slot& s, std::uint64_t position) {
  const PcmFormat f = s.file->format();
  // Ogg seeks by sample frame, the rest by byte: with 4-byte frames, byte 400 is sample 100.
  if (s.file->kind() == SoundFile::Kind::ogg) s.file->seek_sample(position / frame_bytes(f));
  else s.file->set_read_position(position);
}

// Under the slot's lock: one half of the stream buffer, decoded.
void fill_half(Slot& s, int half) {
  // Only a read that returns nothing sets `ended`; a short read does not. So the stop comes on the
  // fill after the half of silence was written, once the cursor reaches that silent half.
  if (s.ended) s.buffer->stop();  // the fill after the one that found nothing
  const std::uint32_t half_bytes = s.stream_bytes / 2;
  std::vector<std::uint8_t> data(half_bytes);
  std::size_t filled = 0;
  bool jumped = false;  // a loop that finds nothing after its jump would never end
  while (filled < half_bytes) {
    const std::size_t got = s.file->read(std::span(data).subspan(filled));
    filled += got;
    if (filled >= half_bytes) break;
    // Each short read while looping jumps back to loop_start and reads on; a read of nothing sets
    // `jumped`, and a second read of nothing ends the fill instead of spinning.
    if (s.stream_loop && !(jumped && got == 0)) {
      jumped = got == 0 ? true : jumped;
      seek_stream(s, s.loop_start);
      continue;
    }
    if (got == 0) s.ended = true;
    break;
  }
  // The whole half is always written; `delivered` counts only bytes read, which sound_position
  // relies on.
  s.buffer->write(static_cast<std::uint32_t>(half) * half_bytes, data);
  s.delivered += filled;
  s.last_filled = half;
}

// sleep_until on a running deadline keeps the period from drifting by the time each poll takes;
// the slot's index is its offset in the slots array.
void refill_loop(Slot* s) {
  auto next = std::chrono::steady_clock::now();
  while (!s->stop_request.load()) {
    next += kRefillPeriod;
    std::this_thread::sleep_until(next);
    poll_stream(static_cast<int>(s - g_state.slots.data()));
  }
}

}  // namespace

// Without a device `enabled` stays false and every load fails; master levels start at 0, which
// volume_to_level gives for volume 100 and pan_to_level for pan 0.
void start_sound(std::unique_ptr<AudioOut> output, const SoundOptions& options) {
  g_options = options;
  g_state.enabled = output != nullptr;
  g_state.output = std::move(output);
  g_state.margin_ms = 0;
  g_state.mixer.set_master_volume_level(0);
  g_state.mixer.set_master_pan_level(0);
  g_state.mixer.set_application_active(true);
}

void stop_sound() {
  for (Slot& s : g_state.slots) free_slot(s);
  g_state.output.reset();
  g_state.enabled = false;
}

Mixer& mixer() { return g_state.mixer; }
void set_global_sound(int value) { g_state.global_sound.store(value); }

// The file is checked under the lock because free_slot clears it under the same lock. The half
// opposite the cursor is filled only when it was not the last filled, so each half is written once
// per pass.
void poll_stream(int slot) {
  Slot* s = loaded(slot);
  if (!s || !s->streaming) return;
  std::lock_guard lock(s->lock);
  if (!s->file) return;
  const std::uint32_t cursor = s->buffer->play_cursor();
  const std::uint32_t half_bytes = s->stream_bytes / 2;
  if (cursor < half_bytes && s->last_filled == 0) fill_half(*s, 1);
  else if (cursor >= half_bytes && s->last_filled == 1) fill_half(*s, 0);
}

std::uint32_t sound_load(int slot, std::string_view name, bool stream) {
  if (slot < 0 || slot >= kSoundSlots) return 0;
  Slot& s = g_state.slots[static_cast<std::size_t>(slot)];
  // The slot is emptied even when the load then fails, leaving it empty.
  free_slot(s);
  if (!g_state.enabled || name.empty()) return 0;
  std::unique_ptr<SoundFile> file = read_sound_file(name);
  if (!file) return 0;
  const PcmFormat format = file->format();
  // Kept for every kind of slot: a static sound's file is gone after its load.
  s.length_ms = file->length_ms();
  s.comment = file->comment();
  if (s.comment && s.comment->size() > kCommentBytes) s.comment->resize(kCommentBytes);
  if (stream) {
    // Two seconds of the decoded format: at 176400 bytes per second, 352800 bytes, halves of
    // 176400.
    const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(format.bytes_per_second());
    std::shared_ptr<SoundBuffer> buffer = create_buffer(format, bytes);
    if (!buffer) return 0;
    std::lock_guard lock(s.lock);
    s.buffer = std::move(buffer);
    s.stream_bytes = static_cast<std::uint32_t>(bytes);
    s.file = std::move(file);
    s.streaming = true;
    s.control_fx = true;
  } else {
    const std::uint64_t decoded = file->decoded_bytes();
    // Margin in whole frames: 100 ms at 44100 Hz with 4-byte frames is 4410 frames, 17640 bytes; a
    // negative margin counts as 0.
    const std::uint64_t margin = static_cast<std::uint64_t>(frame_bytes(format)) *
                                 (static_cast<std::uint64_t>(std::max(g_state.margin_ms, 0)) * static_cast<std::uint64_t>(format.rate) / 1000);
    const std::uint64_t bytes = decoded + margin;
    std::shared_ptr<SoundBuffer> buffer = create_buffer(format, bytes);
    if (!buffer) return 0;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(decoded));
    file->read(samples);
    buffer->write(0, samples);  // the margin stays the buffer's silence
    s.buffer = std::move(buffer);
    // Effects hinge on the buffer's length with its margin; streams always take them.
    s.control_fx = takes_effects(format, bytes);
  }
  s.file_name = std::string(name.substr(0, 260));
  return 1;
}

std::uint32_t sound_free(int slot) { return each_slot(slot, free_slot) ? 1 : 0; }

std::uint32_t sound_play(int slot, bool looping) {
  Slot* s = loaded(slot);
  if (!s) return 0;
  // The old thread ends before the stream's fields change under the lock, and effects are set
  // before the buffer plays.
  s->buffer->stop();
  end_stream_thread(*s);
  s->buffer->set_play_cursor(0);
  apply_effects(*s);
  // A stream's buffer always loops; whether the sound does is the refill's business.
  s->play_looping = s->streaming || looping;
  if (s->streaming) {
    std::lock_guard lock(s->lock);
    s->ended = false;
    s->stream_loop = looping;
    s->delivered = 0;
    seek_stream(*s, s->start_offset);  // from the start, or where snd_setpos put it
    // Only half 0 is filled here; the first poll finds the cursor in half 0 with half 0 filled
    // last and fills half 1.
    fill_half(*s, 0);
  }
  s->buffer->play(s->play_looping);
  s->pause_count = 0;
  // Without stream threads nothing in this code calls poll_stream for the stream.
  if (s->streaming && g_options.stream_threads) s->thread = std::thread(refill_loop, s);
  return 1;
}

std::uint32_t sound_stop(int slot) {
  each_slot(slot, [](Slot& s) {
    if (s.buffer && s.buffer->playing()) {
      s.buffer->stop();
      s.buffer->set_play_cursor(0);
    }
  });
  return 1;
}

std::uint32_t sound_pause(int slot) {
  each_slot(slot, [](Slot& s) {
    if (!s.buffer) return;
    // Pauses nest: pausing a playing sound sets 1, each further pause while paused adds 1, and
    // sound_replay plays again only when the count falls back to 0. A sound stopped without a
    // pause is left alone.
    if (s.pause_count > 0) ++s.pause_count;
    if (s.buffer->playing()) {
      s.pause_count = 1;
      s.buffer->stop();
    }
  });
  return 1;
}

std::uint32_t sound_replay(int slot) {
  each_slot(slot, [](Slot& s) {
    if (!s.buffer || s.pause_count == 0) return;
    if (--s.pause_count == 0) s.buffer->play(s.play_looping);
  });
  return 1;
}

void pause_all_sounds() { sound_pause(-1); }
void resume_all_sounds() { sound_replay(-1); }

std::uint32_t sound_set_volume(int slot, std::int32_t volume) {
  // -1 is the master level, refused before start_sound finds a device.
  if (slot == -1) {
    if (!g_state.enabled) return 0;
    g_state.mixer.set_master_volume_level(volume_to_level(volume));
    return 1;
  }
  Slot* s = loaded(slot);
  if (!s) return 0;
  s->buffer->set_volume_level(volume_to_level(volume));
  return 1;
}

std::int32_t sound_volume(int slot) {
  if (slot == -1) return g_state.enabled ? level_to_volume(g_state.mixer.master_volume_level()) : 0;
  Slot* s = loaded(slot);
  return s ? level_to_volume(s->buffer->volume_level()) : 0;
}

std::uint32_t sound_set_pan(int slot, std::int32_t pan) {
  if (slot == -1) {
    if (!g_state.enabled) return 0;
    g_state.mixer.set_master_pan_level(pan_to_level(pan));
    return 1;
  }
  Slot* s = loaded(slot);
  if (!s) return 0;
  s->buffer->set_pan_level(pan_to_level(pan));
  return 1;
}

std::int32_t sound_pan(int slot) {
  if (slot == -1) return g_state.enabled ? level_to_pan(g_state.mixer.master_pan_level()) : 0;
  Slot* s = loaded(slot);
  return s ? level_to_pan(s->buffer->pan_level()) : 0;
}

std::uint32_t sound_set_frequency(int slot, std::int32_t hz) {
  if (slot == -1) {
    // -1 sets every loaded slot; 0 is passed through, other rates clamp to 100..100000.
    for (Slot& s : g_state.slots)
      if (s.buffer) s.buffer->set_frequency(clamp_frequency(hz));
    return 1;
  }
  Slot* s = loaded(slot);
  if (!s) return 0;
  s->buffer->set_frequency(clamp_frequency(hz));
  return 1;
}

std::int32_t sound_frequency(int slot) {
  Slot* s = loaded(slot);
  return s ? s->buffer->frequency() : 0;
}

std::uint32_t sound_playing(int slot) {
  Slot* s = loaded(slot);
  return s && s->buffer->playing() ? 1 : 0;
}

std::uint32_t sound_set_loop(int slot, std::int32_t ms) {
  Slot* s = loaded(slot);
  if (!s || !s->streaming) return 0;
  std::lock_guard lock(s->lock);
  // A negative time succeeds without change, as does one at or past the decoded length.
  if (ms < 0) return 1;
  const std::uint64_t bytes = bytes_of_ms(s->file->format(), ms);
  if (bytes < s->file->decoded_bytes()) s->loop_start = bytes;
  return 1;
}

std::uint32_t sound_set_position(int slot, std::int32_t ms) {
  Slot* s = loaded(slot);
  // A position is only taken while stopped; it moves a static buffer's cursor now, and a stream's
  // start at its next play.
  if (!s || s->buffer->playing()) return 0;
  if (ms < 0) return 1;
  if (!s->streaming) {
    const PcmFormat& f = s->buffer->format();
    // 1500 ms at 22050 Hz with 4-byte frames is frame 33075, byte 132300, kept only inside the
    // buffer.
    const std::uint64_t frame = static_cast<std::uint64_t>(f.rate) * static_cast<std::uint64_t>(ms) / 1000;
    const std::uint64_t offset = frame * frame_bytes(f);
    if (offset < s->buffer->size()) s->buffer->set_play_cursor(static_cast<std::uint32_t>(offset));
    return 1;
  }
  std::lock_guard lock(s->lock);
  const std::uint64_t bytes = bytes_of_ms(s->file->format(), ms);
  if (bytes < s->file->decoded_bytes()) s->start_offset = bytes;
  return 1;
}

std::int32_t sound_position(int slot) {
  Slot* s = loaded(slot);
  if (!s || !s->buffer->playing()) return 0;
  const PcmFormat& f = s->buffer->format();
  std::int64_t position = s->buffer->play_cursor();
  if (s->streaming) {
    // What was delivered, less what is buffered but not heard yet, from the start offset;
    // past the end of a looping stream, folded back into the loop.
    std::lock_guard lock(s->lock);
    const auto total = static_cast<std::int64_t>(s->delivered);
    const auto size = static_cast<std::int64_t>(s->stream_bytes);
    // With a 352800-byte buffer, both halves filled (352800 delivered) and the cursor at 100000: d
    // = 0 − 100000 + 352800 = 252800 bytes not heard yet, so position = 0 − 252800 + 352800 =
    // 100000.
    std::int64_t d = total % size - position;
    if (d <= 0) d += size;
    position = static_cast<std::int64_t>(s->start_offset) - d + total;
    const auto length = static_cast<std::int64_t>(s->file->decoded_bytes());
    const auto loop = static_cast<std::int64_t>(s->loop_start);
    // With length 1000000 and loop start 200000, position 1100000 folds to 200000 + 900000 %
    // 800000 = 300000.
    if (position >= length && length > loop) position = loop + (position - loop) % (length - loop);
    position = std::max<std::int64_t>(position, 0);
  }
  // Done in double, then cut toward zero: 100000 bytes at 176400 per second gives 566 ms.
  return static_cast<std::int32_t>(static_cast<double>(position) * 1000.0 / f.bytes_per_second());
}

std::int32_t sound_length(int slot) {
  Slot* s = loaded(slot);
  return s ? static_cast<std::int32_t>(s->length_ms) : 0;
}

std::optional<std::string> sound_comment(int slot) {
  Slot* s = loaded(slot);
  return s ? s->comment : std::nullopt;
}

std::uint32_t sound_set_margin(std::int32_t ms) {
  // Applies to later static loads only; buffers already made keep their size.
  g_state.margin_ms = ms;
  return 1;
}

std::uint32_t sound_set_effect(int slot, int effect, std::optional<std::span<const std::uint8_t>> record) {
  Slot* s = loaded(slot);
  if (!s || effect < 0 || effect >= kEffectCount) return 0;
  const std::uint32_t bit = 1u << effect;
  // No record clears the bit but keeps the stored bytes; a record is zero-padded, or cut to the
  // stored size.
  if (!record) {
    s->effect_bits &= ~bit;
    return 1;
  }
  auto& stored = s->effect_records[static_cast<std::size_t>(effect)];
  stored = {};
  std::copy_n(record->begin(), std::min(record->size(), stored.size()), stored.begin());
  s->effect_bits |= bit;
  return 1;
}

}  // namespace vorane::audio
