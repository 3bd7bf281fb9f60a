// Dynamic libraries for scripts: dll_load opens one with dlopen into a table of 256, dll_proc
// hands out the script address of a small record standing for an exported function, and
// dll_call calls through libffi only what such a record stands for, so a script can never
// make the engine jump to an address of its choosing. Arguments are 32-bit ints; the low 32
// bits of the result come back. Unloading a library voids its records.
#include <dlfcn.h>
#include <ffi.h>

#include <filesystem>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/state.h"

namespace vorane::runtime {
namespace {

detail::Libraries& libraries = detail::g_state.libraries;

// More argument words than any library function of a game takes.
constexpr std::int32_t kMaxCallArguments = 64;

void void_records_of(int library) {
  for (auto it = libraries.procedures.begin(); it != libraries.procedures.end();) {
    if (it->second.library != library) {
      ++it;
      continue;
    }
    vm::free(it->first);
    it = libraries.procedures.erase(it);
  }
}

void* open_library(const std::string& script_name) {
  const std::optional<std::string> mapped = platform::map_script_path(script_name);
  if (!mapped) return nullptr;
  const bool bare = script_name.find_first_of("\\/") == std::string::npos;
  std::error_code error;
  // A bare name is looked for in the current folder first, then by the loader's own search.
  if (!bare || std::filesystem::exists(*mapped, error)) {
    const std::string absolute = std::filesystem::absolute(*mapped, error).string();
    return error ? nullptr : ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return ::dlopen(mapped->c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

namespace detail {

void Libraries::release() {
  for (auto& [address, procedure] : procedures) vm::free(address);
  procedures.clear();
  for (void*& handle : handles) {
    if (handle) ::dlclose(handle);
    handle = nullptr;
  }
}

}  // namespace detail

void release_libraries() { libraries.release(); }

std::uint32_t call_procedure(std::uint32_t record, const std::vector<std::uint32_t>& words) {
  const auto found = libraries.procedures.find(record);
  if (found == libraries.procedures.end() || words.size() > static_cast<std::size_t>(kMaxCallArguments)) return 0;
  std::vector<ffi_type*> types(words.size(), &ffi_type_sint32);
  std::vector<std::int32_t> values(words.begin(), words.end());
  std::vector<void*> pointers(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) pointers[i] = &values[i];
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(words.size()), &ffi_type_sint32, types.data()) != FFI_OK)
    return 0;
  ffi_arg result = 0;
  ffi_call(&cif, FFI_FN(found->second.function), &result, pointers.data());
  return static_cast<std::uint32_t>(result);
}

std::uint32_t bi_dll_load(vm::Args args) {
  const std::optional<std::string> name = vm::read_string(args.u(0));
  if (!name || name->empty()) return 0xFFFFFFFFu;
  for (std::size_t i = 0; i < libraries.handles.size(); ++i) {
    if (libraries.handles[i]) continue;
    libraries.handles[i] = open_library(*name);
    return libraries.handles[i] ? static_cast<std::uint32_t>(i) : 0xFFFFFFFFu;
  }
  return 0xFFFFFFFFu;
}

std::uint32_t bi_dll_unload(vm::Args args) {
  const std::uint32_t number = args.u(0);
  if (number >= libraries.handles.size() || !libraries.handles[number]) return 0;
  void_records_of(static_cast<int>(number));
  ::dlclose(libraries.handles[number]);
  libraries.handles[number] = nullptr;
  return 1;
}

std::uint32_t bi_dll_proc(vm::Args args) {
  const std::uint32_t number = args.u(0);
  const std::optional<std::string> name = vm::read_string(args.u(1));
  if (number >= libraries.handles.size() || !libraries.handles[number] || !name) return 0;
  void* function = ::dlsym(libraries.handles[number], name->c_str());
  if (!function) return 0;
  // The record holds the library number for the script's eyes; the engine goes by its address.
  const std::uint32_t record = vm::alloc(8, true);
  if (record == 0) return 0;
  vm::store_word(record, number);
  libraries.procedures[record] = {static_cast<int>(number), function};
  return record;
}

std::uint32_t bi_dll_call(vm::Args args) {
  const vm::Context* context = vm::current_context();
  const std::int32_t words = context ? vm::passed_arguments(context) : 0;
  if (words <= 0 || args.u(0) == 0) return 0;
  std::vector<std::uint32_t> arguments;
  for (std::int32_t k = 1; k < words && k <= kMaxCallArguments; ++k) arguments.push_back(args.u(k));
  if (words - 1 > kMaxCallArguments) return 0;
  return call_procedure(args.u(0), arguments);
}

}  // namespace vorane::runtime
