// The sound device: SDL's audio at 48 kHz, 32-bit float, stereo, filled by a callback on SDL's
// audio thread.
#include "platform/sdl/sdl.h"

#include "platform/sdl/library.h"

namespace vorane::platform {

struct AudioDevice::Impl {
  SDL_AudioDeviceID id = 0;
  AudioFill fill = nullptr;
  void* user = nullptr;
};

namespace {

void SDLCALL fill_device(void* userdata, Uint8* stream, int length) {
  const auto* impl = static_cast<const AudioDevice::Impl*>(userdata);
  impl->fill(impl->user, reinterpret_cast<float*>(stream), length / static_cast<int>(2 * sizeof(float)));
}

}  // namespace

bool start_audio() { return open_window_system_libraries() && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
void stop_audio() {
  if (open_window_system_libraries()) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioDevice::AudioDevice() : impl_(std::make_unique<Impl>()) {}

AudioDevice::~AudioDevice() {
  if (impl_->id != 0) SDL_CloseAudioDevice(impl_->id);  // waits for a callback in progress
}

std::unique_ptr<AudioDevice> AudioDevice::open(int rate, AudioFill fill, void* user, std::string* error) {
  std::unique_ptr<AudioDevice> device(new AudioDevice());
  device->impl_->fill = fill;
  device->impl_->user = user;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;  // about 21 ms at 48 kHz
  want.callback = fill_device;
  want.userdata = device->impl_.get();
  SDL_AudioSpec have{};
  device->impl_->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to what the device takes
  if (device->impl_->id == 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  SDL_PauseAudioDevice(device->impl_->id, 0);
  return device;
}

}  // namespace vorane::platform
