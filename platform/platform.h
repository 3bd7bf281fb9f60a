// platform — the engine's ground floor on Linux: code page 932 text, script paths mapped to
// host paths, INI files with the private-profile rules, processor and system facts, ending
// signals, the row-worker pool, message boxes and the error reporter. No window system here:
// the SDL pieces (frame window, presenter, the modal box) are platform/sdl, the only code that
// includes SDL, and a windowed run installs its box as the message sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorane::platform {

// ---- cp932.cpp: code page 932 text -------------------------------------------------------
// Inside the engine text is code page 932 bytes; it is converted only at the edges (file
// system, window title, message boxes, stdout). Conversions use iconv's "CP932", which maps
// 0x5C to '\' and keeps the vendor characters.

// Lead bytes of double-byte characters: 0x81–0x9F and 0xE0–0xFC. A lead byte always takes
// the following byte as its trail byte.
constexpr bool is_lead_byte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Bytes of the character starting at s[i]: 2 for a lead byte followed by any byte, else 1.
// A lead byte in the last position counts as 1; 0 when i is past the end.
inline std::size_t char_length(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  return is_lead_byte(static_cast<std::uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Drops a last lead byte left without its trail byte (by a cut to a byte count).
void cut_to_whole_characters(std::string& text);

// nullopt when the text has a sequence the other side cannot represent.
std::optional<std::string> cp932_to_utf8(std::string_view cp932);
std::optional<std::string> utf8_to_cp932(std::string_view utf8);

// The Unicode code point of the character at s[i] and its length in bytes (char_length's
// rule); 0 when the code page has no such character (a lone lead byte, an unassigned pair,
// 0x80, 0xA0, 0xFD–0xFF). From a table built once from iconv's mapping.
char32_t cp932_code_point(std::string_view s, std::size_t i, std::size_t& length);

// For diagnostics: unconvertible bytes become '?', never fails.
std::string cp932_to_utf8_lossy(std::string_view cp932);
// UTF-16 code units (a script's wide strings) to code page 932; characters the code page
// lacks, and unpaired surrogates, become '?'.
std::string utf16_to_cp932_lossy(std::u16string_view units);

// ---- script_path.cpp: script paths to host paths ------------------------------------------
// A script path is code page 932 with '\' (or '/') separators and no drive. It maps to a host
// path (UTF-8, '/'), relative paths staying relative to the current directory. Each component
// that does not exist under its exact name is looked up without regard to ASCII case (a
// per-directory listing is cached and refreshed when the directory changes); components that
// exist under neither spelling keep the name as given, so new files are created as named.
// nullopt when the path cannot be converted from code page 932.
std::optional<std::string> map_script_path(std::string_view script_path);

// The same lookup for a host path (UTF-8, '/'): the case-insensitive component match only.
std::string resolve_host_path(std::string_view host_path);

// Host path (UTF-8, '/') to a script path (code page 932, '\'); nullopt when not convertible.
std::optional<std::string> to_script_path(std::string_view host_path);

// ---- ini.cpp: INI files with the private-profile rules ------------------------------------
// Sections and keys match without regard to ASCII case; the first matching section and the
// first matching key in it win. Values are trimmed of blanks and of one pair of enclosing
// quotes. Lines that are neither a section header nor hold a '=' are ignored when reading and
// kept byte for byte when writing, as is every line not written.
class IniFile {
 public:
  IniFile() = default;
  static IniFile parse(std::string_view bytes);
  // A missing or unreadable file gives an empty document.
  static IniFile load(const std::string& host_path);

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Replaces the key's line (keeping the file's spelling of the key and the line's ending), or
  // adds the key after the last key line of the section, or appends the section at the end.
  // New lines take the document's line ending (CRLF for an empty one); a line break in an
  // argument ends that argument.
  void set(std::string_view section, std::string_view key, std::string_view value);
  // Writes the whole document (creating the file, not its folder) through a temporary file
  // renamed over the old one, so a failed save leaves the old file whole; false on failure.
  bool save(const std::string& host_path) const;

  const std::string& bytes() const { return text_; }

 private:
  std::string text_;
};

// The profile integer reader: optional blanks, optional sign, decimal digits up to the first
// non-digit; nothing numeric gives 0. Wraps like a 32-bit integer on overflow.
std::int32_t ini_parse_int(std::string_view value);

// A string read into a buffer of `buffer_size` bytes keeps at most buffer_size − 1 bytes and
// never ends on a lone lead byte.
std::string ini_cut_string(std::string_view value, std::size_t buffer_size);

// One-call forms over a file (the configuration and the ini_* built-ins).
std::string ini_read_string(const std::string& host_path, std::string_view section, std::string_view key,
                            std::string_view fallback, std::size_t buffer_size);
std::int32_t ini_read_int(const std::string& host_path, std::string_view section, std::string_view key,
                          std::int32_t fallback);
bool ini_write_string(const std::string& host_path, std::string_view section, std::string_view key,
                      std::string_view value);

// ---- cpu_info.cpp: processor identification -------------------------------------------------
struct CpuInfo {
  bool identification = false;      // CPUID available
  int vendor = 0;                   // 1 Intel, 2 AMD, 3 Cyrix, 4 Centaur, 5 Rise, 0 other
  std::uint32_t features[4] = {};   // eax, ebx, ecx, edx of leaf 1
  bool mmx = false;                 // edx bit 23
  bool has_tsc = false;             // edx bit 4
};
const CpuInfo& cpu_info();          // identified once, then cached
// Time-stamp-counter cycles across a 1000 ms sleep (cycles per second); 0 without a TSC.
// Measured anew on every call: it takes a second.
std::uint32_t cpu_clock();

// ---- os_info.cpp: operating-system version ---------------------------------------------------
// The Windows version query's four values, on Linux: platform 2 (the NT family id) and the
// running kernel's release "major.minor.patch" as major, minor and build.
struct OsInfo {
  std::uint32_t major = 0, minor = 0, build = 0, platform = 2;
};
OsInfo os_info();
OsInfo parse_kernel_release(std::string_view release);

// ---- message_box.cpp: message boxes, shown by whichever sink is installed ---------------------
// Host text is UTF-8; callers convert code page 932 pieces (file names, script text) first.
enum class MessageButtons { ok, ok_cancel };
enum class MessageAnswer { ok, cancel };
using MessageSink = MessageAnswer (*)(std::string_view caption, std::string_view text, MessageButtons buttons);
// Shows a box through the installed sink. The default (no window system: headless runs, the
// tools) writes the caption and text to stderr as one line and answers OK.
MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons);
// Installs the sink every later box goes to; null restores the stderr line. Set before other
// threads start.
void set_message_sink(MessageSink sink);
// The default sink: one stderr line, the text's line breaks as " | "; answers OK.
MessageAnswer write_message_line(std::string_view caption, std::string_view text, MessageButtons buttons);

// ---- end_signals.cpp: SIGTERM, SIGINT and SIGHUP, and the deadline of a run's end ----------
// Blocks the three in the calling thread (call before any other thread starts, so that every
// thread inherits the mask) and starts the watcher that calls `on_end` on the first one. An
// orderly end that takes over 5 s more, or a second signal, ends the process with 128 + the
// signal number. False when the watcher cannot start.
bool watch_end_signals(void (*on_end)(int signal));
// The first ending signal received; 0 when none.
int end_signal();
// The run is ending with `status`: a process still there 5 s later leaves with that status
// (logged on stderr). Armed once; later calls change nothing.
void arm_end_deadline(int status);

// ---- error_report.cpp: the error reporter ------------------------------------------------------
// Every subsystem reports through here at a level: 1 runtime, compiler and graphics errors,
// 2 file-layer errors. A message is shown when the `Error` setting is at least its level.
// Messages are shown through message_box: a window or a stderr line, as the sink decides.
struct ReportOptions {
  int error_level = 1;      // General.Error
  bool log_stdout = false;  // every message also on stdout
};
void configure_reporter(const ReportOptions& options);
const ReportOptions& reporter_options();

// Formats printf-style (UTF-8, kept whole however long) and shows it captioned
// "ERROR : Error". Returns whether it was shown.
bool report_error(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool report_text(int level, std::string_view text);

// Writes one UTF-8 line to stdout when --log-stdout is on (the debug log and the reporter);
// lines from concurrent threads never interleave.
void log_stdout_line(std::string_view text);

// ---- row_workers.cpp: the row-worker pool -------------------------------------------------
// One persistent pool of threads runs the rows of pixel loops (blits, fills, filters, effects,
// the texture upload). A loop's rows are split into contiguous blocks of equal size (block k
// of n holds rows [rows × k / n, rows × (k + 1) / n)), one per worker; the calling thread
// takes block 0 and any block no worker has started yet. The call returns when every block is
// done. Bodies must not depend on the split: each block derives its own addresses from its
// first row. A loop started from inside a body, or while another thread's loop holds the pool,
// runs on the calling thread alone.

// Workers per loop: 0 means one per processor (the MultiThreading setting on), 1 runs every
// loop on the caller (the setting off); any other count is honoured as given (tests use it to
// show that results do not depend on the split). Threads are started on first use and kept.
void configure_row_workers(int workers);
int row_worker_count();

using RowBody = void (*)(void* state, int first_row, int end_row);
// Splits [0, rows) as above; a block gets at least `min_rows` rows (1 when smaller), so that
// small loops are not spread over threads for no gain.
void run_row_blocks(int rows, int min_rows, RowBody body, void* state);

// The same with any callable taking (first_row, end_row).
template <class F>
void run_rows(int rows, int min_rows, F&& body) {
  run_row_blocks(
      rows, min_rows,
      [](void* state, int first, int end) { (*static_cast<std::remove_reference_t<F>*>(state))(first, end); },
      const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace vorane::platform
