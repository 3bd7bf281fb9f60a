// The midi_ built-ins hand their work to the window thread as requests 1144–1154; without a
// synthesizer (DirectMusic off, or a failed start) every one answers 0.
#include "files/files.h"
#include "music/state.h"

namespace vorane::music {
namespace {

// The values run on from 1144. The assert pins the eleventh at 1154, matching kMidiRequestCount.
enum Request : int { kLoad = 1144, kFree, kPlay, kStop, kPause, kReplay, kSetVolume, kVolume, kPlaying, kPosition, kRepeat };
static_assert(kRepeat == 1154);

// Larger files are refused by the file layer's read, and load answers 0.
constexpr std::size_t kLargestFile = 64u << 20;  // bytes: far beyond any piece of music

// Null while music is off or failed to start; each request then answers 0.
MidiPlayer* midi() { return detail::g_state.midi.get(); }
std::uint32_t send(int id, std::uint32_t first, std::uint32_t second) { return vm::send_window_request(id, first, second); }

// The file goes through the file layer and our scanner; whatever was loaded before is freed
// first, so a refused file leaves nothing loaded.
std::uint32_t load(std::uint32_t, std::uint32_t name_address) {
  MidiPlayer* m = midi();
  if (!m) return 0;
  m->unload();
  const std::optional<std::string> name = vm::read_string(name_address);
  // An unreadable name answers 0 after the unload, so nothing stays loaded.
  if (!name) return 0;
  const std::optional<std::vector<std::uint8_t>> bytes = files::read_whole_file_bytes(*name, kLargestFile);
  if (!bytes) return 0;
  const std::optional<MidiFile> file = scan_midi(*bytes);
  // A file the scanner rejects answers 0 the same way.
  return file && m->load(*file) ? 1 : 0;
}

template <typename Work>
std::uint32_t with_midi(Work work) {
  MidiPlayer* m = midi();
  return m ? work(*m) : 0;
}

}  // namespace

const vm::WindowRequest kMidiRequests[kMidiRequestCount] = {
    {kLoad, load},
    {kFree, [](std::uint32_t, std::uint32_t) { return with_midi([](MidiPlayer& m) { m.unload(); return 1u; }); }},
    {kPlay, [](std::uint32_t, std::uint32_t) { return with_midi([](MidiPlayer& m) { return m.play() ? 1u : 0u; }); }},
    {kStop, [](std::uint32_t, std::uint32_t) { return with_midi([](MidiPlayer& m) { return m.stop() ? 1u : 0u; }); }},
    {kPause, [](std::uint32_t, std::uint32_t) { return with_midi([](MidiPlayer& m) { m.pause(); return m.loaded() ? 1u : 0u; }); }},
    {kReplay, [](std::uint32_t, std::uint32_t) { return with_midi([](MidiPlayer& m) { m.replay(); return m.loaded() ? 1u : 0u; }); }},
    {kSetVolume, [](std::uint32_t, std::uint32_t v) {
       // A value above INT32_MAX converts to a negative number, which set_volume clamps to 0.
       return with_midi([v](MidiPlayer& m) { m.set_volume(static_cast<std::int32_t>(v)); return 1u; });
     }},
    {kVolume, [](std::uint32_t, std::uint32_t) { return with_midi([](MidiPlayer& m) { return static_cast<std::uint32_t>(m.volume()); }); }},
    {kPlaying, [](std::uint32_t, std::uint32_t) { return with_midi([](MidiPlayer& m) { return m.playing() ? 1u : 0u; }); }},
    {kPosition, [](std::uint32_t, std::uint32_t) { return with_midi([](MidiPlayer& m) { return m.position_ms(); }); }},
    {kRepeat, [](std::uint32_t flag, std::uint32_t) { return with_midi([flag](MidiPlayer& m) { m.set_repeat(flag != 0); return 1u; }); }},
};

// Each built-in passes the script's first argument as the request's second value, which the
// matching table entry reads.
std::uint32_t bi_midi_load(vm::Args a) { return send(kLoad, 0, a.u(0)); }
std::uint32_t bi_midi_free(vm::Args) { return send(kFree, 0, 0); }
std::uint32_t bi_midi_play(vm::Args a) { return send(kPlay, 0, a.u(0)); }
std::uint32_t bi_midi_stop(vm::Args a) { return send(kStop, 0, a.u(0)); }
std::uint32_t bi_midi_pause(vm::Args) { return send(kPause, 0, 0); }
std::uint32_t bi_midi_replay(vm::Args) { return send(kReplay, 0, 0); }
std::uint32_t bi_midi_setvol(vm::Args a) { return send(kSetVolume, 0, a.u(0)); }
std::uint32_t bi_midi_getvol(vm::Args) { return send(kVolume, 0, 0); }
std::uint32_t bi_midi_isplay(vm::Args) { return send(kPlaying, 0, 0); }
std::uint32_t bi_midi_getpos(vm::Args) { return send(kPosition, 0, 0); }
// Repeat alone passes its flag as the first value, since its table entry reads the first argument.
std::uint32_t bi_midi_repeat(vm::Args a) { return send(kRepeat, a.u(0), 0); }

}  // namespace vorane::music
