// A run of the game: start-up in order, the start script on its VM thread, serving
// main-thread requests until the end, shutdown in reverse order, and the exit status.
//
// Start order: tables and random seed, the extern area, VM start (script handles closed,
// exported functions emptied, handlers and the trap dispatcher installed, thread table
// cleared), graphics, then the start script. Shutdown: every VM thread ended, the VM's
// resources freed (script handles, planes), the extern area freed.
#include <atomic>
#include <chrono>

#include "compiler/compiler.h"
#include "files/files.h"
#include "graphics/graphics.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace vorane::shell {
namespace {

std::atomic<bool> g_close_requested{false};

void request_close() { g_close_requested.store(true); }
void serve_pending_requests() { serve_requests(); }

void stop_devices() {
  vm::shutdown_vm();
  files::close_script_handles();
  graphics::shutdown();
  graphics::clear_plane_table();
  vm::free_extern_area();
}

}  // namespace

vm::ModuleLoader module_loader(const Config& config) {
  compiler::Options options;
  options.script_directory = config.script_dir;
  options.error_level = config.settings.error;
  const std::uint32_t program_size = static_cast<std::uint32_t>(std::max(config.settings.program_size, 0));
  const std::int32_t stack_size = config.settings.stack_size;
  return [options, program_size, stack_size](std::string_view name) {
    compiler::Result result;
    return compiler::compile_module(name, options, program_size, stack_size, &result);
  };
}

bool start_vm(const Config& config) {
  vm::init_address_space();
  vm::install_fault_handler();
  if (vm::extern_area() == 0 &&
      vm::init_extern_area(static_cast<std::uint32_t>(std::max(config.settings.heap_size, 0))) == 0)
    return false;
  files::close_script_handles();
  compiler::clear_exported_functions();
  install_builtin_handlers();
  vm::set_debug_mode(config.settings.debug_mode != 0);
  configure_debug_log(config.settings.debug_mode != 0);
  vm::set_module_loader(module_loader(config));
  g_close_requested.store(false);
  vm::set_thread_hooks({.close_application = request_close, .pump_messages = serve_pending_requests, .reset_slot_font = nullptr});
  vm::start_vm();
  return true;
}

int run_game(const Config& config, const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  set_window_thread();
  runtime::start();
  if (!start_vm(config)) {
    platform::report_error(1, "The extern area of %d bytes cannot be reserved.", config.settings.heap_size);
    return kExitFailed;
  }
  if (!graphics::start({.width = config.settings.width,
                        .height = config.settings.height,
                        .depth = config.settings.depth,
                        .multi_threading = config.settings.multi_threading != 0,
                        .mmx = config.settings.mmx != 0,
                        .color_mapping = 0})) {
    platform::report_error(1, "The screen of %d x %d pixels cannot be created.", config.settings.width,
                           config.settings.height);
    stop_devices();
    return kExitFailed;
  }

  // The compiler has shown its error list when the start script fails.
  vm::Context* start = vm::load_module(config.start_script);
  if (!start || vm::create_vm_thread(start, false) < 0) {
    vm::free_context(start);
    stop_devices();
    return kExitFailed;
  }

  bool timed_out = false;
  const auto limit = std::chrono::duration<double>(options.timeout_seconds);
  while (vm::live_thread_count() > 0 && !g_close_requested.load()) {
    if (options.timeout_seconds > 0 && Clock::now() - started >= limit) {
      timed_out = true;
      break;
    }
    serve_requests(std::chrono::milliseconds(2));
  }
  stop_devices();
  if (timed_out) return kExitTimeout;
  return vm::stop_reason() == vm::StopReason::error ? kExitFailed : kExitOk;
}

}  // namespace vorane::shell
