// The one window system state object.
#include "platform/sdl/state.h"

namespace vorane::platform::detail {

SdlState g_sdl_state;

}  // namespace vorane::platform::detail
