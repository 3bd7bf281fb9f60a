// Device start-up, once the frame window exists (or straight away headless), and device
// shutdown from the close handling. The order is fixed: lookup tables and the random seed;
// the network, display, sound, music, input and CD layers as the settings enable them (each
// joins this sequence when it exists); the extern area; the script machine; graphics (which
// builds the blend tables once per process) and the sprite records. Shutdown ends every VM
// thread before anything they use is freed, then releases the rest in reverse, the display
// last (its final frame is the last screenshot).
#include <unistd.h>

#include "audio/audio.h"
#include "effects/effects.h"
#include "files/files.h"
#include "graphics/graphics.h"
#include "media/media.h"
#include "music/music.h"
#include "net/net.h"
#include "p3d/p3d.h"
#include "runtime/runtime.h"
#include "sprites/sprites.h"
#include "shell/shell.h"
#include "shell/state.h"
#include "text/text.h"

namespace vorane::shell {
namespace {


// This file's part of the shell state.
detail::DeviceState& devices = detail::g_state.devices;

// The window system's sound device as the mix's output.
class DeviceOut final : public audio::AudioOut {
 public:
  explicit DeviceOut(std::unique_ptr<platform::AudioDevice> device) : device_(std::move(device)) {}

 private:
  std::unique_ptr<platform::AudioDevice> device_;
};

void fill_from_mixer(void* mixer, float* out, int frames) {
  static_cast<audio::Mixer*>(mixer)->render(out, static_cast<std::size_t>(frames));
}

// Sound, when the DirectSound setting (or music, or CD audio) is on: headless into the null
// sink; windowed into the sound device. No audio subsystem means no sound without a word; a
// device that does not open is said once.
void start_sound_device(const Config& config, bool windowed) {
  const Settings& s = config.settings;
  if (s.direct_sound == 0 && s.direct_music == 0 && s.cd == 0) return audio::start_sound(nullptr);
  if (!windowed) return audio::start_sound(audio::start_null_sink(audio::mixer()));
  if (!platform::start_audio()) return audio::start_sound(nullptr);
  devices.sound_device_started = true;
  auto device = platform::AudioDevice::open(audio::kOutputRate, fill_from_mixer, &audio::mixer(), nullptr);
  if (!device) {
    platform::report_text(1, platform::system_message(platform::SystemMessage::sound_device_failed));
    return audio::start_sound(nullptr);
  }
  audio::start_sound(std::make_unique<DeviceOut>(std::move(device)));
}

// The CD player's track end or finished fade, flagged on the audio thread, is dealt with on
// the window thread.
void post_cd_event() {
  post_to_window_thread([](std::uint32_t, std::uint32_t) -> std::uint32_t {
    music::serve_cd_events();
    return 0;
  }, 0, 0);
}

// Every slot freed (stream threads joined), then the device and the audio subsystem.
void stop_sound_device() {
  audio::stop_sound();
  if (devices.sound_device_started) platform::stop_audio();
  devices.sound_device_started = false;
}

// Video over the game: its picture in the window (none headless).
void start_video_player(const Config& config, bool windowed) {
  media::MediaOptions options;
  options.logical_width = config.settings.width;
  options.logical_height = config.settings.height;
  if (windowed) options.screen = video_screen();
  // The sound through the mix while the sound layer is on; otherwise (or with a device that
  // never plays) the pictures keep the wall clock's time.
  if (config.settings.direct_sound != 0) options.open_voice = media::open_mixer_voice;
  media::start_media(std::move(options));
}

}  // namespace

std::uint32_t fill_engine_state(std::uint32_t block, std::uint32_t) {
  if (block == 0) return 0;
  refresh_engine_words();
  const std::uint32_t words[7] = {
      devices.engine_words,     devices.engine_words ? devices.engine_words + 4 : 0, static_cast<std::uint32_t>(::getpid()),
      frame_window_id(), devices.screen[0], devices.screen[1], devices.screen[2],
  };
  vm::write_bytes(block, words, sizeof words);
  return 0;
}

void refresh_engine_words() {
  if (devices.engine_words == 0) return;
  vm::store_word(devices.engine_words, vm::g_halt_all.load());
  vm::store_word(devices.engine_words + 4, application_active() ? 1 : 0);
}

bool start_devices(const Config& config, const DeviceOptions& options) {
  runtime::start();  // the trigonometric tables and the random seed
  net::start(config.settings.net != 0);  // a failure is said; the run goes on without it
  if (!start_display(config, options.window, options.screenshot_dir)) {
    platform::report_error(1, "The screen of %d x %d pixels cannot be shown.", config.settings.width,
                           config.settings.height);
    return false;
  }
  start_sound_device(config, options.window != nullptr);
  music::start_music(config.settings.direct_music != 0);
  start_video_player(config, options.window != nullptr);
  start_input_devices(config, options.window);
  music::start_cd(config.settings.cd != 0, config.program_dir, post_cd_event);
  if (!start_vm(config)) {
    platform::report_error(1, "The extern area of %d bytes cannot be reserved.", config.settings.heap_size);
    music::stop_cd();
    media::stop_media();
    stop_input_devices();
    music::stop_music();
    stop_sound_device();
    stop_display();
    return false;
  }
  if (!graphics::start({.width = config.settings.width,
                        .height = config.settings.height,
                        .depth = config.settings.depth,
                        .multi_threading = config.settings.multi_threading != 0,
                        .mmx = config.settings.mmx != 0,
                        .color_mapping = 0}) ||
      !sprites::start({.smoothing = config.settings.smoothing})) {
    stop_devices();
    return false;
  }
  text::start();
  // Pictures loaded after others were freed reuse up to one 32-bit screen's worth of warm pages.
  vm::set_warm_block_bytes(std::uint64_t{4} * static_cast<std::uint32_t>(config.settings.width) *
                           static_cast<std::uint32_t>(config.settings.height));
  devices.engine_words = vm::alloc(8, true);
  devices.screen[0] = static_cast<std::uint32_t>(config.settings.width);
  devices.screen[1] = static_cast<std::uint32_t>(config.settings.height);
  devices.screen[2] = static_cast<std::uint32_t>(config.settings.depth);
  return true;
}

void stop_devices() {
  media::stop_media();  // the video stops before the scripts do, and opens no more
  vm::shutdown_vm();
  net::stop();  // the link goes with the scripts that used it
  // The VM threads have ended: the save data is written a last time, the libraries and the
  // regular-expression state go.
  files::flush_system_file();
  runtime::release_regexes();
  runtime::release_libraries();
  if (devices.engine_words) vm::free(devices.engine_words);
  devices.engine_words = 0;
  files::close_script_handles();
  music::stop_cd();
  stop_input_devices();
  music::stop_music();
  stop_sound_device();
  sprites::stop();
  effects::free_effect_objects();
  p3d::release();
  text::stop();
  graphics::shutdown();
  graphics::clear_plane_table();
  vm::free_extern_area();
  stop_display();
}

}  // namespace vorane::shell
