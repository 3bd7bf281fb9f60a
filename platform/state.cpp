// The one platform state object.
#include "platform/state.h"

namespace vorane::platform::detail {

State g_state;

}  // namespace vorane::platform::detail
