// The snd_ built-ins hand their work to the window thread as requests 1164–1195 and return its
// answer; the request handlers read their arguments (names, records) from script memory there.
#include <algorithm>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

// Ids run consecutively from 1164, so kSetMargin is 1187 and the effects start at 1188. Inserting
// a request shifts every later id and trips the static_assert.
enum Request : int {
  kLoad = 1164, kLoadStream, kFree, kPlay, kStop, kPause, kReplay, kSetMasterVolume, kMasterVolume, kSetMasterPan,
  kMasterPan, kSetVolume, kVolume, kSetPan, kPan, kSetFrequency, kFrequency, kPlaying, kSetLoop, kSetPosition,
  kPosition, kLength, kText, kSetMargin, kFirstEffectRequest,
};
// The effect setters' requests, in the effects' chain order: 1188 chorus … 1195 reverb.
constexpr int effect_request(int effect) { return static_cast<int>(kFirstEffectRequest) + effect; }
// The assert holds only if kChorus is 0 and kReverb is 7, fixing the effect indices to the request
// numbering.
static_assert(effect_request(kChorus) == 1188 && effect_request(kReverb) == 1195);

std::uint32_t send(int id, std::uint32_t first, std::uint32_t second) { return vm::send_window_request(id, first, second); }
// The word is reinterpreted as signed, so 0xFFFFFFFF reaches the sound functions as slot -1.
int slot_of(std::uint32_t word) { return static_cast<std::int32_t>(word); }
std::int32_t value_of(std::uint32_t word) { return static_cast<std::int32_t>(word); }
// Negative answers, such as volume levels, travel back as their two's-complement words.
std::uint32_t word_of(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// An unreadable name returns 0 without calling sound_load.
std::uint32_t load(std::uint32_t slot, std::uint32_t name, bool stream) {
  const std::optional<std::string> text = vm::read_string(name);
  return text ? sound_load(slot_of(slot), *text, stream) : 0;
}

// The comment is looked up before the buffer is checked, and a null buffer returns 0. Otherwise it
// writes the comment, or only a NUL when there is none. It returns 1 only when a comment exists
// and both writes succeed.
std::uint32_t text(std::uint32_t slot, std::uint32_t buffer) {
  const std::optional<std::string> comment = sound_comment(slot_of(slot));
  if (buffer == 0) return 0;
  const std::string written = comment.value_or(std::string());
  const char terminator = 0;
  if (!vm::write_bytes(buffer, written.data(), written.size()) || !vm::write_bytes(buffer + written.size(), &terminator, 1))
    return 0;
  return comment ? 1 : 0;
}

template <int kEffect>
std::uint32_t set_effect(std::uint32_t slot, std::uint32_t record) {
  // A null record passes no record to sound_set_effect.
  if (record == 0) return sound_set_effect(slot_of(slot), kEffect, std::nullopt);
  std::uint8_t bytes[kEffectRecordSizes[kEffect]];
  // Reads exactly the record size of this effect. A failed read returns 0 and leaves the effect
  // untouched.
  if (!vm::read_bytes(record, bytes, sizeof bytes)) return 0;
  return sound_set_effect(slot_of(slot), kEffect, std::span<const std::uint8_t>(bytes));
}

}  // namespace

// Each entry pairs a request id with its handler. The master entries ignore the slot word and pass
// -1 themselves.
const vm::WindowRequest kSoundRequests[kSoundRequestCount] = {
    {kLoad, [](std::uint32_t s, std::uint32_t name) { return load(s, name, false); }},
    {kLoadStream, [](std::uint32_t s, std::uint32_t name) { return load(s, name, true); }},
    {kFree, [](std::uint32_t s, std::uint32_t) { return sound_free(slot_of(s)); }},
    {kPlay, [](std::uint32_t s, std::uint32_t loop) { return sound_play(slot_of(s), loop != 0); }},
    {kStop, [](std::uint32_t s, std::uint32_t) { return sound_stop(slot_of(s)); }},
    {kPause, [](std::uint32_t s, std::uint32_t) { return sound_pause(slot_of(s)); }},
    {kReplay, [](std::uint32_t s, std::uint32_t) { return sound_replay(slot_of(s)); }},
    {kSetMasterVolume, [](std::uint32_t, std::uint32_t v) { return sound_set_volume(-1, value_of(v)); }},
    {kMasterVolume, [](std::uint32_t, std::uint32_t) { return word_of(sound_volume(-1)); }},
    {kSetMasterPan, [](std::uint32_t, std::uint32_t p) { return sound_set_pan(-1, value_of(p)); }},
    {kMasterPan, [](std::uint32_t, std::uint32_t) { return word_of(sound_pan(-1)); }},
    {kSetVolume, [](std::uint32_t s, std::uint32_t v) { return sound_set_volume(slot_of(s), value_of(v)); }},
    {kVolume, [](std::uint32_t s, std::uint32_t) { return word_of(sound_volume(slot_of(s))); }},
    {kSetPan, [](std::uint32_t s, std::uint32_t p) { return sound_set_pan(slot_of(s), value_of(p)); }},
    {kPan, [](std::uint32_t s, std::uint32_t) { return word_of(sound_pan(slot_of(s))); }},
    {kSetFrequency, [](std::uint32_t s, std::uint32_t hz) { return sound_set_frequency(slot_of(s), value_of(hz)); }},
    {kFrequency, [](std::uint32_t s, std::uint32_t) { return word_of(sound_frequency(slot_of(s))); }},
    {kPlaying, [](std::uint32_t s, std::uint32_t) { return sound_playing(slot_of(s)); }},
    {kSetLoop, [](std::uint32_t s, std::uint32_t ms) { return sound_set_loop(slot_of(s), value_of(ms)); }},
    {kSetPosition, [](std::uint32_t s, std::uint32_t ms) { return sound_set_position(slot_of(s), value_of(ms)); }},
    {kPosition, [](std::uint32_t s, std::uint32_t) { return word_of(sound_position(slot_of(s))); }},
    {kLength, [](std::uint32_t s, std::uint32_t) { return word_of(sound_length(slot_of(s))); }},
    {kText, text},
    {kSetMargin, [](std::uint32_t ms, std::uint32_t) { return sound_set_margin(value_of(ms)); }},
    {effect_request(kChorus), set_effect<kChorus>},
    {effect_request(kCompressor), set_effect<kCompressor>},
    {effect_request(kDistortion), set_effect<kDistortion>},
    {effect_request(kEcho), set_effect<kEcho>},
    {effect_request(kFlanger), set_effect<kFlanger>},
    {effect_request(kGargle), set_effect<kGargle>},
    {effect_request(kParamEq), set_effect<kParamEq>},
    {effect_request(kReverb), set_effect<kReverb>},
};

// Each built-in forwards its arguments as the two request words, sending 0 for an unused word.
std::uint32_t bi_snd_load(vm::Args a) { return send(kLoad, a.u(0), a.u(1)); }
std::uint32_t bi_snd_loads(vm::Args a) { return send(kLoadStream, a.u(0), a.u(1)); }
std::uint32_t bi_snd_free(vm::Args a) { return send(kFree, a.u(0), 0); }
std::uint32_t bi_snd_play(vm::Args a) { return send(kPlay, a.u(0), a.u(1)); }
std::uint32_t bi_snd_stop(vm::Args a) { return send(kStop, a.u(0), 0); }
std::uint32_t bi_snd_pause(vm::Args a) { return send(kPause, a.u(0), 0); }
std::uint32_t bi_snd_replay(vm::Args a) { return send(kReplay, a.u(0), 0); }
// A slot of -1 selects the master request: snd_setvol(-1, v) sends kSetMasterVolume with 0 and v.
std::uint32_t bi_snd_setvol(vm::Args a) { return a.i(0) == -1 ? send(kSetMasterVolume, 0, a.u(1)) : send(kSetVolume, a.u(0), a.u(1)); }
std::uint32_t bi_snd_getvol(vm::Args a) { return a.i(0) == -1 ? send(kMasterVolume, 0, 0) : send(kVolume, a.u(0), 0); }
std::uint32_t bi_snd_setpan(vm::Args a) { return a.i(0) == -1 ? send(kSetMasterPan, 0, a.u(1)) : send(kSetPan, a.u(0), a.u(1)); }
std::uint32_t bi_snd_getpan(vm::Args a) { return a.i(0) == -1 ? send(kMasterPan, 0, 0) : send(kPan, a.u(0), 0); }
std::uint32_t bi_snd_setfreq(vm::Args a) { return send(kSetFrequency, a.u(0), a.u(1)); }
std::uint32_t bi_snd_getfreq(vm::Args a) { return send(kFrequency, a.u(0), 0); }
std::uint32_t bi_snd_isplay(vm::Args a) { return send(kPlaying, a.u(0), 0); }
std::uint32_t bi_snd_setloop(vm::Args a) { return send(kSetLoop, a.u(0), a.u(1)); }
std::uint32_t bi_snd_setpos(vm::Args a) { return send(kSetPosition, a.u(0), a.u(1)); }
std::uint32_t bi_snd_getpos(vm::Args a) { return send(kPosition, a.u(0), 0); }
std::uint32_t bi_snd_getlen(vm::Args a) { return send(kLength, a.u(0), 0); }
std::uint32_t bi_snd_gettext(vm::Args a) { return send(kText, a.u(0), a.u(1)); }
// The margin in ms travels as the first word, which is the one its handler reads.
std::uint32_t bi_snd_setmargin(vm::Args a) { return send(kSetMargin, a.u(0), 0); }
// The effect record's address goes as the second word, and 0 passes no record.
std::uint32_t bi_snd_setchorus(vm::Args a) { return send(effect_request(kChorus), a.u(0), a.u(1)); }
std::uint32_t bi_snd_setcompressor(vm::Args a) { return send(effect_request(kCompressor), a.u(0), a.u(1)); }
std::uint32_t bi_snd_setdistortion(vm::Args a) { return send(effect_request(kDistortion), a.u(0), a.u(1)); }
std::uint32_t bi_snd_setecho(vm::Args a) { return send(effect_request(kEcho), a.u(0), a.u(1)); }
std::uint32_t bi_snd_setflanger(vm::Args a) { return send(effect_request(kFlanger), a.u(0), a.u(1)); }
std::uint32_t bi_snd_setgargle(vm::Args a) { return send(effect_request(kGargle), a.u(0), a.u(1)); }
std::uint32_t bi_snd_setparameq(vm::Args a) { return send(effect_request(kParamEq), a.u(0), a.u(1)); }
std::uint32_t bi_snd_setreverb(vm::Args a) { return send(effect_request(kReverb), a.u(0), a.u(1)); }

}  // namespace vorane::audio
