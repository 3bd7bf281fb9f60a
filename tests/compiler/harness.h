// Compiles small programs held in memory and runs them on the VM to completion.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "compiler/compiler.h"
#include "vm/vm.h"

namespace vorane::testing_support {

class ScriptRunner {
 public:
  ScriptRunner() {
    vm::init_address_space();
    vm::install_fault_handler();
    if (vm::extern_area() == 0) vm::init_extern_area(1 << 16);
    options.show_errors = false;
    options.reader = [this](std::string_view path) -> std::optional<std::string> {
      auto it = files.find(std::string(path));
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
  }
  ~ScriptRunner() { vm::free_context(context); }
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Compiles `source` as main.c (measuring pass, then the image); false on failure.
  bool compile(const std::string& source, const std::string& name = "main.c") {
    files[name] = source;
    vm::free_context(context);
    context = compiler::compile_module(name, options, 0, 1 << 16, &result);
    return context != nullptr;
  }

  // Runs the compiled module until it stops; returns main's result (r0).
  std::int32_t run(int slice_limit = 100000) {
    vm::g_halt_all.store(0);
    vm::ContextStatus outcome = vm::kRunning;
    for (int i = 0; i < slice_limit && outcome == vm::kRunning && vm::g_halt_all.load() == 0; ++i)
      outcome = vm::run_slice(context);
    return static_cast<std::int32_t>(context->r[0]);
  }

  std::map<std::string, std::string> files;
  compiler::Options options;
  compiler::Result result;
  vm::Context* context = nullptr;
};

}  // namespace vorane::testing_support
