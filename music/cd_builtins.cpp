// The cd_ built-ins hand their work to the window thread as requests 1124–1134; with CD audio
// off every one answers 0.
#include "music/state.h"

namespace vorane::music {
namespace {

// The identifiers run one after another from kPlay. The assertion catches any insertion that would
// move kEject off 1134.
enum Request : int { kPlay = 1124, kStop, kPause, kReplay, kSetVolume, kVolume, kPlaying, kPosition, kLength, kRepeat, kEject };
static_assert(kEject == 1134);

// The request runs on the window thread, and its answer is returned as it is.
std::uint32_t send(int id, std::uint32_t first, std::uint32_t second) { return vm::send_window_request(id, first, second); }
// The bits are only reinterpreted, so 0xFFFFFFFF travels as −1 and back.
std::int32_t value_of(std::uint32_t word) { return static_cast<std::int32_t>(word); }
std::uint32_t word_of(std::int32_t value) { return static_cast<std::uint32_t>(value); }

template <typename Work>
std::uint32_t with_cd(Work work) {
  CdPlayer* cd = detail::g_state.cd.get();
  return cd ? work(*cd) : 0;
}

}  // namespace

// Each handler gets the two words in the order send passes them. kPlaying answers 1 only while the
// CD plays and is not paused.
const vm::WindowRequest kCdRequests[kCdRequestCount] = {
    {kPlay, [](std::uint32_t track, std::uint32_t fade) {
       return with_cd([=](CdPlayer& cd) { return cd.play(value_of(track), value_of(fade)); });
     }},
    {kStop, [](std::uint32_t, std::uint32_t fade) { return with_cd([=](CdPlayer& cd) { return cd.stop(value_of(fade)); }); }},
    {kPause, [](std::uint32_t, std::uint32_t) { return with_cd([](CdPlayer& cd) { return cd.pause(); }); }},
    {kReplay, [](std::uint32_t, std::uint32_t) { return with_cd([](CdPlayer& cd) { return cd.replay(); }); }},
    {kSetVolume, [](std::uint32_t, std::uint32_t v) { return with_cd([=](CdPlayer& cd) { return cd.set_volume(value_of(v)); }); }},
    {kVolume, [](std::uint32_t, std::uint32_t) { return with_cd([](CdPlayer& cd) { return word_of(cd.volume()); }); }},
    {kPlaying, [](std::uint32_t, std::uint32_t) { return with_cd([](CdPlayer& cd) { return cd.playing_unpaused() ? 1u : 0u; }); }},
    {kPosition, [](std::uint32_t, std::uint32_t type) { return with_cd([=](CdPlayer& cd) { return word_of(cd.position(value_of(type))); }); }},
    {kLength, [](std::uint32_t track, std::uint32_t) { return with_cd([=](CdPlayer& cd) { return word_of(cd.length(value_of(track))); }); }},
    {kRepeat, [](std::uint32_t mode, std::uint32_t) { return with_cd([=](CdPlayer& cd) { return word_of(cd.set_repeat(value_of(mode))); }); }},
    {kEject, [](std::uint32_t, std::uint32_t) { return with_cd([](CdPlayer& cd) { return cd.eject(); }); }},
};

std::uint32_t bi_cd_play(vm::Args a) { return send(kPlay, a.u(0), a.u(1)); }
// A built-in with one argument puts it in the slot its handler reads. Stop, setvol and getpos use
// the second slot, while getlen and repeat use the first.
std::uint32_t bi_cd_stop(vm::Args a) { return send(kStop, 0, a.u(0)); }
std::uint32_t bi_cd_pause(vm::Args) { return send(kPause, 0, 0); }
std::uint32_t bi_cd_replay(vm::Args) { return send(kReplay, 0, 0); }
std::uint32_t bi_cd_setvol(vm::Args a) { return send(kSetVolume, 0, a.u(0)); }
std::uint32_t bi_cd_getvol(vm::Args) { return send(kVolume, 0, 0); }
std::uint32_t bi_cd_isplay(vm::Args) { return send(kPlaying, 0, 0); }
std::uint32_t bi_cd_getpos(vm::Args a) { return send(kPosition, 0, a.u(0)); }
std::uint32_t bi_cd_getlen(vm::Args a) { return send(kLength, a.u(0), 0); }
std::uint32_t bi_cd_repeat(vm::Args a) { return send(kRepeat, a.u(0), 0); }
std::uint32_t bi_cd_eject(vm::Args) { return send(kEject, 0, 0); }

}  // namespace vorane::music
