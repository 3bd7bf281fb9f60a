// `vorane-tool compile [--listing] [--echo] FILE.c…`: the measuring and the emitting pass of
// each file, nothing run. The error list goes to stderr in UTF-8; the listing BASE.txt is
// written into the current directory.
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "files/files.h"
#include "platform/platform.h"
#include "tools/tools.h"
#include "vm/vm.h"

namespace vorane::tools {

int run_compile(int argc, char** argv) {
  compiler::Options options;
  options.show_errors = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--listing") options.listing = true;
    else if (arg == "--echo") options.echo = true;
    else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "vorane-tool compile: unknown option %s\n", arg.c_str());
      return 2;
    } else files.push_back(arg);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: vorane-tool compile [--listing] [--echo] FILE.c...\n");
    return 2;
  }
  vm::init_address_space();
  if (vm::extern_area() == 0) vm::init_extern_area(8388608);
  // An author compiles the files on disk: plain files first, archives too.
  files::FileOptions layer;
  layer.file_system = 3;
  files::configure(layer);
  int status = 0;
  for (const std::string& file : files) {
    // Includes resolve against the file's own directory, as the script directory does in a game.
    const std::size_t slash = file.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::optional<std::string> script_directory = platform::to_script_path(directory);
    const std::optional<std::string> script_name = platform::utf8_to_cp932(name);
    if (!script_directory || !script_name) {
      std::fprintf(stderr, "vorane-tool compile: %s: name not representable in code page 932\n", file.c_str());
      status = 1;
      continue;
    }
    options.script_directory = *script_directory;
    compiler::Result result;
    vm::Context* context = compiler::compile_module(*script_name, options, 0, 4096, &result);
    if (!result.messages.empty()) {
      std::fputs(result.messages.c_str(), stderr);
      if (result.messages.back() != '\n') std::fputc('\n', stderr);
    }
    if (!context) status = 1;
    vm::free_context(context);
  }
  return status;
}

}  // namespace vorane::tools
