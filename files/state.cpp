// The one file-layer state object.
#include "files/state.h"

namespace vorane::files::detail {

State g_state;

}  // namespace vorane::files::detail
