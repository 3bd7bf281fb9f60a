// vorane-tool: the author's tools, one subcommand each.
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/tools.h"

namespace {

struct Subcommand {
  // The name is matched exactly against the first command-line word.
  const char* name;
  const char* summary;
  // The function receives argv shifted by one, so its argv[0] is the subcommand name and its argc
  // counts that name.
  int (*run)(int argc, char** argv);
};

// One row per subcommand, in the order `help` lists them.
constexpr Subcommand kSubcommands[] = {
    {"new", "make a game folder that vorane runs at once: new GAME", vorane::tools::run_new},
    {"builtins", "print the built-in table: index, name, arguments, yield, implemented/missing",
     vorane::tools::run_builtins},
    {"archive", "create, list or extract a .bin archive (archive --help)", vorane::tools::run_archive},
    {"pack", "compress a file into the LZW compressed-file format: pack IN OUT", vorane::tools::run_pack},
    {"unpack", "expand a compressed file: unpack IN OUT", vorane::tools::run_unpack},
    {"compile", "compile scripts without running them: compile [--all] [--warn] [--listing] [--echo] FILE.c...",
     vorane::tools::run_compile},
    {"header", "print the script header declaring every built-in", vorane::tools::run_header},
    {"model", "turn a Wavefront OBJ file into a 3D model file: model [--scale S] IN.obj OUT", vorane::tools::run_model},
    {"doc", "write the reference (builtins.md, configuration.md, messages.md) into a folder: doc OUT_DIR",
     vorane::tools::run_doc},
};

int usage(FILE* out) {
  std::fprintf(out, "usage: vorane-tool SUBCOMMAND ...\n");
  for (const Subcommand& s : kSubcommands) std::fprintf(out, "  %-10s %s\n", s.name, s.summary);
  // Help asked for on stdout exits 0; usage shown after a mistake on stderr exits 2.
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a subcommand, the list is printed to stderr and the exit status is 2.
  if (argc < 2) return usage(stderr);
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") return usage(stdout);
  // The table is searched in order, and the first row whose name matches runs.
  for (const Subcommand& s : kSubcommands)
    if (name == s.name) {
      // A file larger than the machine can hold (or any failure no subcommand expected) is
      // reported with status 1, never an abort.
      try {
        // The run function's return value becomes the process exit status.
        return s.run(argc - 1, argv + 1);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "vorane-tool %s: stopped by an unexpected failure: %s\n", s.name, failure.what());
        return 1;
      }
    }
  std::fprintf(stderr, "vorane-tool: unknown subcommand \"%s\"\n", argv[1]);
  // After the unknown-name message, the full list follows, and the exit status is 2.
  return usage(stderr);
}
