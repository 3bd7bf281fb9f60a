// `vorane-tool compile [--all] [--warn] [--listing] [--echo] FILE.c…`: the measuring and the
// emitting pass of each file, nothing run. Errors go to stderr as editors read them
// (FILE:LINE:COLUMN: error: the system's text [English]); the listing BASE.txt is written
// into the current directory. --all goes on after an error at the next declaration; --warn
// also warns of calls passing fewer argument words than the prototype names and of a file
// that reads as UTF-8 but lacks the byte-order mark that says so.
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "files/files.h"
#include "platform/platform.h"
#include "tools/tools.h"
#include "vm/vm.h"

namespace vorane::tools {
namespace {

constexpr char kUsage[] = "usage: vorane-tool compile [--all] [--warn] [--listing] [--echo] FILE.c...\n";

// The host path of a file the compiler opened: the folder as given on the command line, then
// the rest of the script path.
std::string host_path(const std::string& script_file, const std::string& script_directory, const std::string& directory) {
  std::string rest = script_file.starts_with(script_directory) ? script_file.substr(script_directory.size()) : script_file;
  std::string path = directory + platform::cp932_to_utf8_lossy(rest);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void print_diagnostics(const compiler::Result& result, const std::string& script_directory, const std::string& directory) {
  for (const compiler::Diagnostic& d : result.diagnostics) {
    std::string where = host_path(d.file, script_directory, directory) + ":";
    if (d.line != 0) where += std::to_string(d.line) + ":";
    if (d.column != 0) where += std::to_string(d.column) + ":";
    std::fprintf(stderr, "%s %s: %s%s%s%s\n", where.c_str(), d.error ? "error" : "warning", d.message.c_str(), d.gloss.empty() ? "" : " [",
                 d.gloss.c_str(), d.gloss.empty() ? "" : "]");
    if (!d.excerpt.empty()) std::fprintf(stderr, "  %s\n", d.excerpt.c_str());
  }
  if (!result.note.empty()) std::fprintf(stderr, "  note: %s\n", result.note.c_str());
}

// Valid UTF-8 with at least one multi-byte sequence: what an editor saving UTF-8 without the
// mark writes, and what code page 932 reading turns into the wrong characters.
bool reads_as_utf8(std::string_view text) {
  bool multibyte = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    multibyte |= length > 1;
    i += length;
  }
  return multibyte;
}

}  // namespace

int run_compile(int argc, char** argv) {
  compiler::Options options;
  options.show_errors = false;
  std::vector<std::string> files;
  bool warn = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--listing") options.listing = true;
    else if (arg == "--all") options.keep_going = true;
    else if (arg == "--warn") warn = options.warn_arguments = true;
    else if (arg == "--echo") options.echo = options.listing = true;  // the source lines go into the listing
    else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "vorane-tool compile: unknown option %s\n", arg.c_str());
      return 2;
    } else files.push_back(arg);
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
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
    if (warn) {
      const std::optional<std::string> text = files::read_whole_file(*script_directory + *script_name);
      if (text && !text->starts_with("\xEF\xBB\xBF") && reads_as_utf8(*text))
        std::fprintf(stderr, "%s:1:1: warning: the file reads as UTF-8 but is read as code page 932: start it with a UTF-8 byte-order mark\n",
                     file.c_str());
    }
    options.script_directory = *script_directory;
    compiler::Result result;
    vm::Context* context = compiler::compile_module(*script_name, options, 0, 4096, &result);
    print_diagnostics(result, *script_directory, directory);
    if (!context) status = 1;
    vm::free_context(context);
  }
  return status;
}

}  // namespace vorane::tools
