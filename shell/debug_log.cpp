// The debug output list behind log_clear and log_out: its lines (code page 932) and counts,
// which the debug window (debug_window.cpp) shows. The list exists only with DebugMode; with --log-stdout every line is
// also printed (UTF-8) whether or not the list exists, and the built-ins' results stay those
// of the list.
#include <mutex>

#include "runtime/runtime.h"
#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

// This file's part of the shell state.
detail::DebugLogState& debug_list = detail::g_state.debug_log;

constexpr std::size_t kLineBytes = 4095;  // a 4096-byte line buffer with its NUL

// A change the window should show: wake its loop once until it reads the list again.
void wake_window_once() {
  if (!debug_list.shown || debug_list.wake_sent) return;
  debug_list.wake_sent = true;
  wake_window_loop();
}

}  // namespace

void configure_debug_log(bool exists) {
  std::lock_guard lock(debug_list.mutex);
  debug_list.exists = exists;
  debug_list.shown = false;
  debug_list.log = {};
}

bool debug_dialog_exists() {
  std::lock_guard lock(debug_list.mutex);
  return debug_list.exists;
}

bool debug_dialog_shown() {
  std::lock_guard lock(debug_list.mutex);
  return debug_list.shown;
}

void toggle_debug_dialog() {
  std::lock_guard lock(debug_list.mutex);
  if (debug_list.exists) debug_list.shown = !debug_list.shown;
}

void hide_debug_dialog() {
  std::lock_guard lock(debug_list.mutex);
  debug_list.shown = false;
}

DebugLog debug_log() {
  std::lock_guard lock(debug_list.mutex);
  return debug_list.log;
}

DebugLogView debug_log_view(std::size_t first, std::size_t count) {
  std::lock_guard lock(debug_list.mutex);
  const DebugLog& log = debug_list.log;
  DebugLogView view{log.lines.size(), log.appended, log.clears, {}};
  for (std::size_t i = first; i < log.lines.size() && i - first < count; ++i) view.lines.push_back(log.lines[i]);
  debug_list.wake_sent = false;
  return view;
}

void clear_debug_log() {
  std::lock_guard lock(debug_list.mutex);
  debug_list.log.lines.clear();
  debug_list.log.count = 0;
  ++debug_list.log.clears;
  wake_window_once();
}

std::uint32_t bi_log_clear(vm::Args) {
  {
    std::lock_guard lock(debug_list.mutex);
    if (!debug_list.exists) return 0;
  }
  clear_debug_log();
  return 1;
}

std::uint32_t bi_log_out(vm::Args args) {
  const std::optional<std::string> format = vm::read_string(args.u(0));
  if (!format) return 0;
  runtime::WordReader words(args.address() + 4);
  std::string line = runtime::format_words(*format, words, kLineBytes).text;
  platform::cut_to_whole_characters(line);
  platform::log_stdout_line(platform::cp932_to_utf8_lossy(line));
  std::lock_guard lock(debug_list.mutex);
  if (!debug_list.exists) return 0;
  debug_list.log.lines.push_back(std::move(line));
  if (debug_list.log.lines.size() > kDebugLogKeptLines) debug_list.log.lines.pop_front();
  ++debug_list.log.count;
  ++debug_list.log.appended;
  wake_window_once();
  return 1;
}

}  // namespace vorane::shell
