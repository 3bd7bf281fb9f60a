// The debug output list behind log_clear and log_out: its lines (code page 932), the widest
// line and the count. The list exists only with DebugMode; with --log-stdout every line is
// also printed (UTF-8) whether or not the list exists, and the built-ins' results stay those
// of the list.
#include <mutex>

#include "runtime/runtime.h"
#include "shell/shell.h"

namespace vorane::shell {
namespace {

constexpr std::size_t kLineBytes = 4095;  // a 4096-byte line buffer with its NUL

std::mutex g_mutex;
bool g_exists = false;
bool g_shown = false;  // the dialog starts hidden
DebugLog g_log;

// Cuts a truncated line before a lead byte left without its trail byte.
void trim_split_character(std::string& text) {
  std::size_t i = 0, last = 0;
  while (i < text.size()) {
    last = i;
    i += platform::is_lead_byte(static_cast<unsigned char>(text[i])) ? 2 : 1;
  }
  if (i > text.size()) text.resize(last);
}

}  // namespace

void configure_debug_log(bool exists) {
  std::lock_guard lock(g_mutex);
  g_exists = exists;
  g_shown = false;
  g_log = {};
}

bool debug_dialog_exists() {
  std::lock_guard lock(g_mutex);
  return g_exists;
}

bool debug_dialog_shown() {
  std::lock_guard lock(g_mutex);
  return g_shown;
}

void toggle_debug_dialog() {
  std::lock_guard lock(g_mutex);
  if (g_exists) g_shown = !g_shown;
}

DebugLog debug_log() {
  std::lock_guard lock(g_mutex);
  return g_log;
}

std::uint32_t bi_log_clear(vm::Args) {
  std::lock_guard lock(g_mutex);
  if (!g_exists) return 0;
  g_log = {};
  return 1;
}

std::uint32_t bi_log_out(vm::Args args) {
  const std::optional<std::string> format = vm::read_string(args.u(0));
  if (!format) return 0;
  runtime::WordReader words(args.address() + 4);
  std::string line = runtime::format_words(*format, words, kLineBytes).text;
  trim_split_character(line);
  platform::log_stdout_line(platform::cp932_to_utf8_lossy(line));
  std::lock_guard lock(g_mutex);
  if (!g_exists) return 0;
  // Widths are in character cells until lines are measured with the dialog's font.
  g_log.widest = std::max(g_log.widest, line.size());
  g_log.lines.push_back(std::move(line));
  if (g_log.lines.size() > kDebugLogKeptLines) g_log.lines.pop_front();
  ++g_log.count;
  return 1;
}

}  // namespace vorane::shell
