// The network folder's one state object.
#include "net/state.h"

namespace vorane::net::detail {

State g_state;

}  // namespace vorane::net::detail
