// The hook that hears of files scripts write. Set before the VM threads start and cleared after
// they end, so it is read without a lock.
#include <filesystem>

#include "files/files.h"

namespace vorane::files {
namespace {

WrittenFileHook written_file_hook = nullptr;

}  // namespace

void set_written_file_hook(WrittenFileHook hook) { written_file_hook = hook; }

void tell_written_file(const std::string& host_path, WrittenFile kind) {
  if (!written_file_hook) return;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(host_path, error);
  if (!error) written_file_hook(absolute.lexically_normal().string(), kind);
}

}  // namespace vorane::files
