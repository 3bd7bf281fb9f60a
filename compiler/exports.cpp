// The run-wide table of functions defined `extern`: a compilation adds its exports, later
// compilations call through them; emptied when the virtual machine starts.
#include <vector>

#include "compiler/internal.h"

namespace vorane::compiler {
namespace {

constexpr std::size_t kMaxExports = 1024;
std::vector<ExportedFunction> g_exports;

}  // namespace

void clear_exported_functions() { g_exports.clear(); }

const ExportedFunction* find_exported_function(std::string_view name) {
  for (const ExportedFunction& f : g_exports)
    if (f.name == name) return &f;
  return nullptr;
}

std::size_t exported_function_count() { return g_exports.size(); }

namespace detail {

bool export_function(const std::string& name, std::int32_t return_type, std::uint32_t address) {
  for (ExportedFunction& f : g_exports) {
    if (f.name == name) {
      f.return_type = return_type;
      f.address = address;
      return true;
    }
  }
  if (g_exports.size() >= kMaxExports) return false;
  g_exports.push_back(ExportedFunction{name, return_type, address});
  return true;
}

}  // namespace detail
}  // namespace vorane::compiler
