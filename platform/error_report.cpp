// The error reporter every subsystem shares: a level against the `Error` setting, a
// printf-style UTF-8 text kept whole, a box captioned "ERROR : Error".
#include "platform/platform.h"
#include "platform/state.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vorane::platform {
namespace {

// Used both in the log line and as the caption of every box.
constexpr char kCaption[] = "ERROR : Error";

// These are references into detail::g_state, so the settings and the stdout lock are the shared
// ones.
ReportOptions& configured = detail::g_state.report;
std::mutex& stdout_mutex = detail::g_state.stdout_mutex;

}  // namespace

void configure_reporter(const ReportOptions& options) { configured = options; }
const ReportOptions& reporter_options() { return configured; }

// Nothing is written unless log_stdout is set. The newline is added first, so each line goes out
// in one fwrite under the lock.
void log_stdout_line(std::string_view text) {
  if (!configured.log_stdout) return;
  std::string line(text);
  line += '\n';
  std::lock_guard lock(stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

namespace {

// The log's copy and the English lines on stderr, before any box (which may wait).
void write_report_lines(std::string_view text, std::string_view note) {
  // The log gets the captioned text first. The stderr lines come only when there are glosses or a
  // note. pop_back removes the last newline, because both log_stdout_line and fprintf add one.
  std::string english;
  for (const std::string_view gloss : glosses_in(text)) english += "vorane: " + std::string(gloss) + "\n";
  if (!note.empty()) english += "vorane: " + std::string(note) + "\n";
  log_stdout_line(std::string(kCaption) + ": " + std::string(text));
  if (english.empty()) return;
  english.pop_back();
  log_stdout_line(english);
  std::fprintf(stderr, "%s\n", english.c_str());
  std::fflush(stderr);
}

}  // namespace

// Reported only when level is at or below error_level; otherwise nothing is written and the result
// is false.
bool report_text_without_box(int level, std::string_view text) {
  if (configured.error_level < level) return false;
  write_report_lines(text, {});
  return true;
}

void show_report_box(std::string_view text) { message_box(kCaption, text, MessageButtons::ok); }

bool report_text(int level, std::string_view text, std::string_view note) {
  if (configured.error_level < level) return false;
  write_report_lines(text, note);
  // The box comes after the lines, because it may wait.
  message_box(kCaption, text, MessageButtons::ok);
  return true;
}

bool report_error(int level, const char* format, ...) {
  if (configured.error_level < level) return false;
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  // va_list is consumed on use, so the length is measured on a copy. text.size() + 1 leaves room
  // for the terminating NUL. A zero or negative length reports empty text.
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  return report_text(level, text);
}

}  // namespace vorane::platform
