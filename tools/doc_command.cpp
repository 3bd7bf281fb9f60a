// `vorane-tool doc OUT_DIR`: writes the reference generated from the engine's own tables,
// OUT_DIR/builtins.md, configuration.md and messages.md, and nothing else (docs/ holds a copy).
// OUT_DIR is made when missing (not its parents); a document that exists as anything but a
// plain file, a symbolic link in particular, is refused, so nothing is written elsewhere.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tools/tools.h"

namespace vorane::tools {
namespace {

bool write_document(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int run_doc(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorane-tool doc OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "vorane-tool doc: cannot make the folder %s\n", argv[1]);
    return 1;
  }
  const struct {
    const char* name;
    std::string text;
  } documents[] = {{"builtins.md", builtins_reference()},
                   {"configuration.md", configuration_reference()},
                   {"messages.md", messages_reference()}};
  for (const auto& document : documents) {
    const std::filesystem::path path = folder / document.name;
    if (!write_document(path, document.text)) {
      std::fprintf(stderr, "vorane-tool doc: cannot write %s as a plain file\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace vorane::tools
