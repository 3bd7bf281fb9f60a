// vorane-tool: the author's tools, one subcommand each.
#include <cstdio>
#include <string_view>

#include "shell/shell.h"
#include "vm/vm.h"

using namespace vorane;

namespace {

// The built-in table, one line per built-in: index, name, argument words (-1 variadic),
// yield flag, and whether this build has its handler.
int list_builtins(int, char**) {
  shell::install_builtin_handlers();
  for (int i = 0; i < vm::kBuiltinCount; ++i) {
    const vm::BuiltinRecord& record = vm::builtin_record(i);
    std::printf("%3d %-16s %2d %u %s\n", i, record.name, record.arguments, record.yield,
                vm::builtin_implemented(i) ? "implemented" : "missing");
  }
  return 0;
}

struct Subcommand {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

constexpr Subcommand kSubcommands[] = {
    {"builtins", "print the built-in table: index, name, arguments, yield, implemented/missing", list_builtins},
};

int usage(FILE* out) {
  std::fprintf(out, "usage: vorane-tool SUBCOMMAND ...\n");
  for (const Subcommand& s : kSubcommands) std::fprintf(out, "  %-10s %s\n", s.name, s.summary);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(stderr);
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") return usage(stdout);
  for (const Subcommand& s : kSubcommands)
    if (name == s.name) return s.run(argc - 1, argv + 1);
  std::fprintf(stderr, "vorane-tool: unknown subcommand \"%s\"\n", argv[1]);
  return usage(stderr);
}
