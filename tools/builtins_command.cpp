// `vorane-tool builtins`: the built-in table, one line per built-in: index, name, argument
// words (-1 variadic), yield flag, and whether this build has its handler.
#include <cstdio>

#include "shell/shell.h"
#include "tools/tools.h"
#include "vm/vm.h"

namespace vorane::tools {

int run_builtins(int, char**) {
  shell::install_builtin_handlers();
  for (int i = 0; i < vm::kBuiltinCount; ++i) {
    const vm::BuiltinRecord& record = vm::builtin_record(i);
    std::printf("%3d %-16s %2d %u %s\n", i, record.name, record.arguments, record.yield,
                vm::builtin_implemented(i) ? "implemented" : "missing");
  }
  return 0;
}

}  // namespace vorane::tools
