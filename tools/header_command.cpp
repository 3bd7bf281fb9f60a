// `vorane-tool header`: prints the script header that declares every built-in.
#include <cstdio>

#include "compiler/compiler.h"
#include "tools/tools.h"

namespace vorane::tools {

int run_header(int, char**) {
  std::fputs(compiler::script_header().c_str(), stdout);
  return 0;
}

}  // namespace vorane::tools
