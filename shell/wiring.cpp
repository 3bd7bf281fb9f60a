// Every hook the shell installs into the other folders, in one place: who calls back into
// whom during a run. The folders below the shell know nothing of each other's callers; what a
// built-in, a VM thread, a palette change or a script's update sets off on the window side is
// decided here.
#include "audio/audio.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "media/media.h"
#include "music/music.h"
#include "net/net.h"
#include "runtime/runtime.h"
#include "shell/shell.h"
#include "text/text.h"

namespace vorane::shell {

namespace {

// The network thread's boxes: shown by the window thread, never waited for.
void post_net_box() {
  post_to_window_thread([](std::uint32_t, std::uint32_t) -> std::uint32_t {
    net::show_pending_box();
    return 0;
  }, 0, 0);
}

}  // namespace

void wire_subsystems(const Config& config, platform::FrameWindow* window) {
  // Message boxes: our own drawn box in front of the frame window; headless, the
  // default stderr line. Queued requests wake the window's event wait.
  if (window) {
    platform::set_message_sink(drawn_message_box);
    platform::set_message_box_owner(window);
    set_request_wakeup(platform::wake_window_events);
    net::set_box_poster(post_net_box);
  }
  // The script machine: the built-in table, modules compiled on demand, and what a VM thread
  // asks of the window thread.
  install_builtin_handlers();
  vm::set_module_loader(module_loader(config));
  vm::set_thread_hooks({.close_application = close_application,
                        .pump_messages = [] { serve_requests(); },
                        .reset_slot_font = text::reset_slot_font,
                        .last_thread_ended = wake_window_loop,
                        .window_request = send_request});
  // Main-thread requests served by the shell itself.
  set_request_handler(kFullScreenRequest, window ? full_screen_request : nullptr);
  set_request_handler(kEngineStateRequest, fill_engine_state);
  // Sound: the snd_ requests (none while DirectSound is off: each answers 0), the background
  // pause, and the live GlobalSound value for new buffers.
  for (const vm::WindowRequest& r : audio::kSoundRequests)
    set_request_handler(r.id, config.settings.direct_sound != 0 ? r.serve : nullptr);
  // Music and CD audio: their requests (none while the layer is off: each answers 0).
  for (const vm::WindowRequest& r : music::kMidiRequests)
    set_request_handler(r.id, config.settings.direct_music != 0 ? r.serve : nullptr);
  for (const vm::WindowRequest& r : music::kCdRequests) set_request_handler(r.id, config.settings.cd != 0 ? r.serve : nullptr);
  // Video: the media_ requests.
  for (const vm::WindowRequest& r : media::kMediaRequests) set_request_handler(r.id, r.serve);
  // The background pauses the players and the video through their own pause; the script clock
  // stands still as the sounds do.
  set_device_hooks({.pause_sounds = audio::pause_all_sounds,
                    .resume_sounds = audio::resume_all_sounds,
                    .pause_music = music::pause_music,
                    .resume_music = music::resume_music,
                    .pause_video = media::pause_for_background,
                    .resume_video = media::resume_from_background,
                    .pause_cd = music::pause_cd,
                    .resume_cd = music::resume_cd,
                    .pause_clock = runtime::pause_clock,
                    .resume_clock = runtime::resume_clock});
  // Programs may change the desktop only where there is one.
  runtime::set_desktop_session(window != nullptr);
  audio::set_global_sound(config.settings.global_sound);
  // Input: the keyboard, joystick and mouse reads as requests too; the cursor built-ins act on
  // the frame window (headless, on the virtual cursor).
  for (const vm::WindowRequest& r : input::kInputRequests) set_request_handler(r.id, r.serve);
  input::set_cursor_layer(cursor_layer(window));
  // The screen: a palette change repaints the view page; a script's update is shown on the
  // window thread (headless, nothing is shown).
  graphics::set_repaint_hook(display::repaint_after_palette_change);
  display::set_show_hook(window ? show_for_script : nullptr);
}

void unwire_subsystems() {
  net::set_box_poster(nullptr);
  input::set_cursor_layer({});
  for (const vm::WindowRequest& r : input::kInputRequests) set_request_handler(r.id, nullptr);
  set_device_hooks({});
  runtime::set_desktop_session(false);
  for (const vm::WindowRequest& r : audio::kSoundRequests) set_request_handler(r.id, nullptr);
  for (const vm::WindowRequest& r : music::kMidiRequests) set_request_handler(r.id, nullptr);
  for (const vm::WindowRequest& r : music::kCdRequests) set_request_handler(r.id, nullptr);
  for (const vm::WindowRequest& r : media::kMediaRequests) set_request_handler(r.id, nullptr);
  display::set_show_hook(nullptr);
  graphics::set_repaint_hook(nullptr);
  set_request_handler(kEngineStateRequest, nullptr);
  set_request_handler(kFullScreenRequest, nullptr);
  vm::set_thread_hooks({});
  vm::set_module_loader(nullptr);
  set_request_wakeup(nullptr);
  platform::set_message_box_owner(nullptr);
  platform::set_message_sink(nullptr);
}

}  // namespace vorane::shell
