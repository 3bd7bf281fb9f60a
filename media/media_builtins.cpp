// The media_ built-ins hand their work to the window thread as requests 1204–1213 and return
// its answer; media_open's name and media_size's rectangle are read from script memory there.
#include "media/media.h"
#include "platform/platform.h"

namespace vorane::media {
namespace {

// The ids run on from 1204 in declaration order, so kClose is 1205 and kSetVolume 1213; the
// static_assert catches an insertion or reordering that would shift the last id.
enum Request : int { kOpen = 1204, kClose, kPlay, kStop, kPause, kReplay, kIsPlay, kRepeat, kSize, kSetVolume };
static_assert(kSetVolume == 1213);

// Every built-in funnels through here: the VM's window request carries the id and two words, and
// whatever the matching kMediaRequests handler returns on the window thread comes back as the
// built-in's result.
std::uint32_t send(int id, std::uint32_t first, std::uint32_t second) { return vm::send_window_request(id, first, second); }

// Runs on the window thread, where the name's address in script memory is read. An unreadable name
// is reported with the platform's media-open message and answers 0 without reaching media_open.
std::uint32_t open(std::uint32_t name, std::uint32_t) {
  const std::optional<std::string> text = vm::read_string(name);
  if (!text) {
    platform::report_text(1, platform::system_message(platform::SystemMessage::media_open_failed));
    return 0;
  }
  return media_open(*text);
}

// A rectangle that cannot be read is no rectangle: the whole screen.
std::uint32_t size(std::uint32_t address, std::uint32_t) {
  std::int32_t rect[4];
  // Address 0 asks for the whole screen, and a failed 16-byte read is treated the same way.
  if (address == 0 || !vm::read_bytes(address, rect, sizeof rect)) return media_size(nullptr);
  return media_size(rect);
}

}  // namespace

// Ten entries, one per request id, each pairing the id with its window-thread handler; the
// handlers ignore whichever of the two words their built-in does not send.
const vm::WindowRequest kMediaRequests[kMediaRequestCount] = {
    {kOpen, open},
    {kClose, [](std::uint32_t, std::uint32_t) { return media_close(); }},
    {kPlay, [](std::uint32_t, std::uint32_t) { return media_play(); }},
    {kStop, [](std::uint32_t, std::uint32_t) { return media_stop(); }},
    {kPause, [](std::uint32_t, std::uint32_t) { return media_pause(); }},
    {kReplay, [](std::uint32_t, std::uint32_t) { return media_replay(); }},
    {kIsPlay, [](std::uint32_t, std::uint32_t) { return media_isplay(); }},
    {kRepeat, [](std::uint32_t flag, std::uint32_t) { return media_repeat(flag != 0); }},
    {kSize, size},
    {kSetVolume, [](std::uint32_t, std::uint32_t v) { return media_setvol(static_cast<std::int32_t>(v)); }},
};

// The first argument is forwarded as it stands; for media_open and media_size it is an address,
// read only later on the window thread.
std::uint32_t bi_media_open(vm::Args a) { return send(kOpen, a.u(0), 0); }
std::uint32_t bi_media_close(vm::Args) { return send(kClose, 0, 0); }
std::uint32_t bi_media_play(vm::Args) { return send(kPlay, 0, 0); }
std::uint32_t bi_media_stop(vm::Args) { return send(kStop, 0, 0); }
std::uint32_t bi_media_pause(vm::Args) { return send(kPause, 0, 0); }
std::uint32_t bi_media_replay(vm::Args) { return send(kReplay, 0, 0); }
std::uint32_t bi_media_isplay(vm::Args) { return send(kIsPlay, 0, 0); }
std::uint32_t bi_media_repeat(vm::Args a) { return send(kRepeat, a.u(0), 0); }
std::uint32_t bi_media_size(vm::Args a) { return send(kSize, a.u(0), 0); }
// The volume travels in the second word, which is the one the kSetVolume handler reads.
std::uint32_t bi_media_setvol(vm::Args a) { return send(kSetVolume, 0, a.u(0)); }

}  // namespace vorane::media
