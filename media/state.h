// The media layer's state: one object per process, the window thread's alone (every media_
// request is served there); the player's thread shares only what Player guards itself.
#pragma once

#include "media/media.h"

namespace vorane::media::detail {

struct State {
  bool started = false;            // between start_media and stop_media: files may open
  MediaOptions options;
  std::unique_ptr<Player> player;  // null: no file open
  bool playing = false;            // media_isplay: set by play, cleared by stop and the end
  int pause_count = 0;
  bool repeat = false;
  bool whole_screen = true;        // media_size(0) or an empty rectangle
  std::int32_t rect[4] = {};       // the video rectangle, logical screen
  std::int32_t level = 0;          // hundredths of a decibel
  Area where;                      // the picture's place in the window
};
extern State g_state;

}  // namespace vorane::media::detail
