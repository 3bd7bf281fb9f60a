// A run of the game on the window thread: the frame window (none headless), device start-up,
// full screen when configured, the start script on its VM thread, then the loop that serves
// window events and main-thread requests until the window closes (headless: until the last
// VM thread ends), device shutdown, and the exit status.
//
// Closing asks "要退出吗？" when Confirmation is set. The box runs on a thread of its own so
// that the window thread goes on serving requests and events meanwhile; a close while it is
// open is ignored. A context that stops the application (exit, a runtime error), an ending
// signal (SIGTERM, SIGINT, SIGHUP) and --timeout close without asking.
//
// The loop blocks until something happens: a window event, a request, the answer, the last
// VM thread's end, a close or a signal each wake it; otherwise it sleeps until the --timeout
// deadline.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "compiler/compiler.h"
#include "display/display.h"
#include "files/files.h"
#include "input/input.h"
#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

// This file's part of the shell state.
detail::SessionState& session = detail::g_state.session;

using Clock = std::chrono::steady_clock;

// Without a deadline the loop still looks round this often: a wake-up lost to a window system
// costs at most this long.
constexpr std::chrono::milliseconds kLongestWait{1000};

void end_on_signal(int) {
  platform::cancel_message_boxes();
  wake_window_loop();
}

// The confirmation box, asked on its own thread.
class CloseQuestion {
 public:
  explicit CloseQuestion(std::function<bool()> confirm) : confirm_(std::move(confirm)) {}
  ~CloseQuestion() {
    if (thread_.joinable()) thread_.join();
  }
  bool open() const { return thread_.joinable(); }
  void ask() {
    input::set_active(false);
    answered_.store(false);
    thread_ = std::thread([this] {
      ok_ = confirm_();
      answered_.store(true);
      platform::wake_window_events();
    });
  }
  // nullopt while the box is open.
  std::optional<bool> answer() {
    if (!open() || !answered_.load()) return std::nullopt;
    thread_.join();
    input::set_active(true);
    platform::discard_close_events();
    return ok_;
  }

 private:
  std::function<bool()> confirm_;
  std::thread thread_;
  std::atomic<bool> answered_{false};
  bool ok_ = false;
};

bool ask_to_close() {
  return platform::message_box("退出确认", "要退出吗？", platform::MessageButtons::ok_cancel) == platform::MessageAnswer::ok;
}

std::unique_ptr<platform::FrameWindow> open_frame_window(Config& config, std::string* error) {
  if (!platform::start_video(error)) return nullptr;
  const platform::WindowSize desktop = platform::desktop_size().value_or(platform::WindowSize{config.settings.width, config.settings.height});
  Settings& s = config.settings;
  const FramePlacement placement = place_frame(s, desktop, {});
  const bool resizable = s.direct3d && s.resize;
  platform::FrameWindowOptions options;
  options.title = platform::cp932_to_utf8_lossy(s.title);
  options.position = placement.position;
  options.size = placement.client;
  options.resizable = resizable;
  if (resizable) {
    options.minimum = minimum_frame_size({s.width, s.height}, {});
    if (s.fixed_aspect_ratio) options.maximum = maximum_frame_size({s.width, s.height}, desktop, {});
  }
  return platform::FrameWindow::create(options, error);
}

}  // namespace

LoopEnd run_loop(Config& config, Frame* frame, platform::FrameWindow* window, const RunOptions& options,
                 const LoopHooks& hooks) {
  const Clock::time_point started = Clock::now();
  const auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeout_seconds));
  CloseQuestion question(hooks.confirm_close ? hooks.confirm_close : ask_to_close);
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (options.timeout_seconds > 0 && now >= deadline) return LoopEnd::timed_out;
    if (platform::end_signal() != 0) return LoopEnd::closed;
    if (session.application_closing.load()) return LoopEnd::stopped;
    refresh_engine_words();
    auto wait = kLongestWait;
    if (options.timeout_seconds > 0)
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    if (options.headless) {
      if (vm::live_thread_count() == 0) return LoopEnd::threads_ended;
      serve_requests(wait);
      continue;
    }
    serve_requests();
    if (window) input_loop_turn(*window);
    if (session.debug_window) session.debug_window->update();
    if (take_raise_request() && window) window->restore_and_raise();
    if (const std::optional<bool> ok = question.answer(); ok && *ok) return LoopEnd::closed;
    platform::WindowEvent event;
    if (!platform::wait_window_event(event, static_cast<int>(wait.count()))) continue;
    // A window destroyed by another client is a close that cannot ask.
    if (event.kind == platform::WindowEvent::lost) return LoopEnd::closed;
    if (session.debug_window && event.window != 0 && event.window == session.debug_window->id()) {
      session.debug_window->handle(event);
      continue;
    }
    if (event.kind == platform::WindowEvent::close) {
      if (question.open()) continue;  // a second close while the box is open
      if (!config.settings.confirmation) return LoopEnd::closed;
      question.ask();
      continue;
    }
    frame->handle(event);
  }
}

namespace {

// The exit status of a run whose loop ended so, the start script having started or not.
int exit_status(LoopEnd end, bool started) {
  if (end == LoopEnd::timed_out) return kExitTimeout;
  return started && vm::stop_reason() != vm::StopReason::error ? kExitOk : kExitFailed;
}

}  // namespace

void wake_window_loop() {
  platform::wake_window_events();
  wake_request_wait();
}

void close_application() {
  session.application_closing.store(true);
  wake_window_loop();
}

std::uint32_t full_screen_request(std::uint32_t state, std::uint32_t) {
  return session.frame && session.frame->switch_full_screen(state != 0) ? 1 : 0;
}

bool watch_end_signals() { return platform::watch_end_signals(end_on_signal); }

std::uint32_t frame_window_id() { return session.window ? session.window->id() : 0; }

vm::ModuleLoader module_loader(const Config& config) {
  compiler::Options options;
  options.script_directory = config.script_dir;
  options.error_level = config.settings.error;
  // A script run by --script is an author's file on disk, archives or not.
  if (config.scripts_as_plain_files)
    options.reader = [](std::string_view path) { return files::read_whole_file(path, files::kAsPlainFiles); };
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
  vm::set_debug_mode(config.settings.debug_mode != 0);
  configure_debug_log(config.settings.debug_mode != 0);
  session.application_closing.store(false);
  vm::start_vm();
  return true;
}

int run_game(Config& config, const RunOptions& options) {
  set_window_thread();
  reset_window_state();
  std::unique_ptr<platform::FrameWindow> window;
  if (!options.headless) {
    std::string why;
    window = open_frame_window(config, &why);
    if (!window) {
      std::fprintf(stderr, "vorane: cannot open a window (%s); run with --headless to play without one\n", why.c_str());
      platform::stop_video();
      return kExitFailed;
    }
  }
  if (!start_player(config, options)) {
    window.reset();
    platform::stop_video();
    return kExitFailed;
  }
  Frame frame(config, window.get());
  session.frame = &frame;
  session.window = window.get();
  session.config = &config;
  wire_subsystems(config, window.get());

  int status = kExitFailed;
  if (start_devices(config, {.window = window.get(), .screenshot_dir = options.screenshot_dir})) {
    if (config.settings.full_screen && window) frame.switch_full_screen(true);
    // The debug list's window, created hidden; without it the list still fills.
    std::unique_ptr<DebugWindow> debug_window;
    if (window && config.settings.debug_mode) debug_window = DebugWindow::create(*window);
    session.debug_window = debug_window.get();
    // The compiler has shown its error list when the start script fails; a window stays open
    // until it is closed, a headless run ends.
    bool started = false;
    if (vm::Context* start = vm::load_module(config.start_script)) {
      started = vm::create_vm_thread(start, false) >= 0;
      if (!started) vm::free_context(start);
    }
    const LoopEnd end = started || window != nullptr ? run_loop(config, &frame, window.get(), options) : LoopEnd::stopped;
    // A VM thread inside a long built-in cannot be stopped in between: the end gets a deadline,
    // with the status the run gives (a signal's own deadline gives 128 + its number).
    platform::arm_end_deadline(exit_status(end, started));
    session.debug_window = nullptr;
    debug_window.reset();
    stop_devices();
    stop_player();
    status = exit_status(end, started);
    if (display::screenshot_failed() && status == kExitOk) status = kExitFailed;
  }
  unwire_subsystems();
  stop_player();  // a second time does nothing; here when the devices did not start
  session.frame = nullptr;
  session.window = nullptr;
  session.config = nullptr;
  window.reset();
  platform::stop_video();
  return status;
}

}  // namespace vorane::shell
