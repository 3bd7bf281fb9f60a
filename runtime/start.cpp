// Start-up of the runtime library: the tables and the generator's first seed.
#include "runtime/runtime.h"
#include "runtime/state.h"

namespace vorane::runtime {

void start() {
  build_angle_tables();
  detail::g_state.reset();
}

}  // namespace vorane::runtime
