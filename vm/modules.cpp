// Loading a script module: the name checks here, the compiling in the loader the shell
// installs (the compiler links against the VM, not the other way round).
#include <mutex>

#include "vm/state.h"

namespace vorane::vm {
namespace {

constexpr std::size_t kMaxModuleName = 259;  // bytes, without the NUL

// This file's part of the VM state.
detail::ModuleTable& modules = detail::g_state.modules;

bool has_c_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != 2) return false;
  return name[dot + 1] == 'c' || name[dot + 1] == 'C';
}

}  // namespace

void set_module_loader(ModuleLoader loader) {
  std::lock_guard lock(modules.mutex);
  modules.loader = std::move(loader);
}

Context* load_module(std::string_view file_name) {
  if (file_name.size() > kMaxModuleName || !has_c_extension(file_name)) return nullptr;
  ModuleLoader loader;
  {
    std::lock_guard lock(modules.mutex);
    loader = modules.loader;
  }
  return loader ? loader(file_name) : nullptr;
}

}  // namespace vorane::vm
