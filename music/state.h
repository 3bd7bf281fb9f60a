// The music layer's state: one object per process, the window thread's (every midi_ and cd_
// request is served there). Each player lives from device start-up to shutdown; null while
// its layer is off or failed to start.
#pragma once

#include <memory>

#include "music/music.h"

namespace vorane::music::detail {

struct State {
  Options options;
  std::unique_ptr<MidiPlayer> midi;
  std::unique_ptr<CdPlayer> cd;
};
extern State g_state;

}  // namespace vorane::music::detail
