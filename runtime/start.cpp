// Start-up of the runtime library: the tables and the generator's first seed.
#include "runtime/runtime.h"

namespace vorane::runtime {

void start() {
  build_angle_tables();
  seed_random(0);
  reset_tokenizers();
}

}  // namespace vorane::runtime
