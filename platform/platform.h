// platform — the engine's ground floor on Linux: code page 932 text, script paths mapped to
// host paths, INI files with the private-profile rules, processor and system facts, ending
// signals, the row-worker pool, message boxes and the error reporter. No window system here:
// the SDL pieces (frame window, presenter, the modal box) are platform/sdl, the only code that
// includes SDL, and a windowed run installs its box as the message sink.
#pragma once

#include <cstddef>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <sys/socket.h>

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

// Equal but for the case of ASCII letters (bytes from 0x80 up compare as they are).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Drops a last lead byte left without its trail byte (by a cut to a byte count).
void cut_to_whole_characters(std::string& text);

// nullopt when the text has a sequence the other side cannot represent.
std::optional<std::string> cp932_to_utf8(std::string_view cp932);
std::optional<std::string> utf8_to_cp932(std::string_view utf8);
// The conversion up to the first sequence that is not UTF-8 or that the code page lacks;
// `converted` says how many input bytes went through (all of them when none stopped it).
std::string utf8_to_cp932_prefix(std::string_view utf8, std::size_t& converted);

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
  // The first matching section's first matching key line goes; nothing else changes.
  void remove_key(std::string_view section, std::string_view key);
  // The first matching section goes, from its header to the next header.
  void remove_section(std::string_view section);
  // Names as written, in file order: every section header, or the keys of the first matching
  // section.
  std::vector<std::string> section_names() const;
  std::vector<std::string> key_names(std::string_view section) const;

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
// Loads the file (missing: empty), applies `edit` and saves it; false when it exists but cannot
// be read, or cannot be saved.
bool ini_edit(const std::string& host_path, const std::function<void(IniFile&)>& edit);

// ---- atomic_write.cpp: replacing a file whole ---------------------------------------------
// Writes `bytes` to a fresh file beside the target (a symbolic link: beside its target),
// flushes it and renames it over the target, keeping the old mode; false (the old file
// untouched) on any failure, or when the target is not a regular file.
bool write_file_atomically(const std::string& host_path, std::string_view bytes);

// ---- system_time.cpp: SYSTEMTIME records -------------------------------------------------
// The Windows date record: eight 16-bit fields, local time, day of week 0 = Sunday.
struct SystemTime {
  std::uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SystemTime) == 16);
// Seconds and nanoseconds since 1970 UTC, as local time.
SystemTime local_system_time(std::int64_t seconds, std::int64_t nanoseconds);
// The inverse: nullopt for a record no calendar has (month 13, April 31, hour 24, a year
// outside 1601–30827), which mktime would quietly normalise. The day of week is not read.
struct UnixTime {
  std::int64_t seconds;
  std::int64_t nanoseconds;
};
std::optional<UnixTime> from_local_system_time(const SystemTime& time);
// Windows FILETIME: 100 ns units since 1601-01-01 UTC.
std::uint64_t file_time(std::int64_t seconds, std::int64_t nanoseconds);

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
// The button sets, icons and answers are numbered as the Windows message-box type word and
// its answers are (scripts pass that word to mbox and compare the answer).
enum class MessageButtons : std::uint8_t {
  ok = 0, ok_cancel = 1, abort_retry_ignore = 2, yes_no_cancel = 3, yes_no = 4, retry_cancel = 5,
  cancel_try_continue = 6,
};
enum class MessageIcon : std::uint8_t { none = 0, error = 1, question = 2, warning = 3, information = 4 };
enum class MessageAnswer : std::int32_t {
  ok = 1, cancel = 2, abort = 3, retry = 4, ignore = 5, yes = 6, no = 7, try_again = 10, continue_on = 11,
};
struct MessageStyle {
  MessageButtons buttons = MessageButtons::ok;
  MessageIcon icon = MessageIcon::error;
  int default_button = 0;  // index into the set's buttons, left to right
  MessageStyle() = default;
  // The engine's own boxes: an error with OK, a question with OK and Cancel.
  MessageStyle(MessageButtons set)  // NOLINT: implicit, so callers name just the buttons
      : buttons(set), icon(set == MessageButtons::ok ? MessageIcon::error : MessageIcon::warning) {}
  // From a type word: buttons in bits 0–3, icon in bits 4–7 (0x10 error … 0x40 information),
  // default button in bits 8–9. An unknown button set shows OK; an unknown icon none; a default
  // past the last button the first.
  static MessageStyle from_type(std::uint32_t type);
};
// The answers of a set's buttons, left to right.
std::vector<MessageAnswer> message_answers(MessageButtons buttons);
// The default button's answer (headless runs answer it).
MessageAnswer default_answer(const MessageStyle& style);
// What Escape or closing the box answers: Cancel where the set has it, OK for OK alone; nullopt
// where the box can only be answered by a button.
std::optional<MessageAnswer> escape_answer(MessageButtons buttons);

// The label of the button that gives an answer ("OK", "Cancel", "Try Again", …).
const char* answer_label(MessageAnswer answer);

using MessageSink = MessageAnswer (*)(std::string_view caption, std::string_view text, const MessageStyle& style);
// Shows a box through the installed sink. The default (no window system: headless runs, the
// tools) writes the caption and text to stderr as one line and answers the default button.
MessageAnswer message_box(std::string_view caption, std::string_view text, const MessageStyle& style);
// Installs the sink every later box goes to; null restores the stderr line. Set before other
// threads start.
void set_message_sink(MessageSink sink);
// The default sink: one stderr line, the text's line breaks as " | "; answers the default button.
MessageAnswer write_message_line(std::string_view caption, std::string_view text, const MessageStyle& style);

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
// "ERROR : Error". Returns whether it was shown. The box shows the text alone; stderr and the
// log also get the English glosses of the system messages in it and `note` (where it came
// from), as lines starting "vorane: ".
bool report_error(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool report_text(int level, std::string_view text, std::string_view note = {});

// Writes one UTF-8 line to stdout when --log-stdout is on (the debug log and the reporter);
// lines from concurrent threads never interleave.
void log_stdout_line(std::string_view text);

// Writes the reporter's lines for a message (the log's copy and the English glosses on
// stderr) without showing its box; false when the `Error` setting is below the level. The
// network thread, which never waits for a box, reports so while one is already up.
bool report_text_without_box(int level, std::string_view text);
// The box alone, captioned as the reporter's (after report_text_without_box).
void show_report_box(std::string_view text);

// ---- system_messages.cpp: the system's message texts ----------------------------------------
// One table of the system's own texts (system_messages.def), each with an English gloss.
enum class SystemMessage {
#define SYSTEM_MESSAGE(name, text, gloss) name,
#include "platform/system_messages.def"
#undef SYSTEM_MESSAGE
};
const char* system_message(SystemMessage message);
const char* system_message_gloss(SystemMessage message);
// The text with `value` in place of its "%s".
std::string system_message_with(SystemMessage message, std::string_view value);
// The glosses of the table's messages a text holds (a printf-style message counts when its
// literal pieces are there in order), in table order.
std::vector<std::string_view> glosses_in(std::string_view text);

// ---- sockets.cpp: TCP sockets for the network link ---------------------------------------
// Every socket is non-blocking and close-on-exec; failures come back as errno values, which
// winsock_code names the way the network messages do.

// The WinSock error code of an errno value, matched by name (ECONNREFUSED → 10061, EPIPE and
// ECONNRESET → 10054, …); 0 for an errno WinSock has no name for.
int winsock_code(int error);

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  // A non-blocking TCP socket of the family; invalid with `error` set on failure.
  static Socket tcp(int family, int& error);
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
};

// Whether this host can make a TCP socket at all (the network layer's start-up check).
bool can_make_tcp_socket();
// TCP_NODELAY on a connection.
void tune_connection(int fd);
// SO_LINGER on with a zero timeout: closing resets the connection.
bool set_zero_linger(int fd, int& error);
// Bound to `port` on every local address (IPv6 "::" taking IPv4 too, or IPv4 "0.0.0.0" on a
// host without IPv6), SO_REUSEADDR in its Linux meaning, listening with `backlog`.
Socket listen_on_every_address(std::uint16_t port, int backlog, int& error);
// One pending connection, non-blocking; `peer` gets the numeric address text.
Socket accept_connection(int listener, std::string* peer, int& error);
std::string numeric_address_text(const sockaddr* address);

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};
// The host text as a numeric IPv4 ("1.2.3.4") or IPv6 ("::1") address; nullopt for anything
// else (a name to resolve).
std::optional<SocketAddress> parse_numeric_host(std::string_view host, std::uint16_t port);
// Makes a socket for the address and starts connecting: 0 connected at once, EINPROGRESS
// pending (the socket becomes writable when it is decided), else the errno of the failure.
int start_connect(const SocketAddress& address, Socket& socket);
// The outcome of a pending connect once the socket is writable: 0 or an errno.
int connect_result(int fd);

// An eventfd: raised from any thread, waited for in poll with the sockets.
class EventSignal {
 public:
  EventSignal();
  ~EventSignal();
  EventSignal(const EventSignal&) = delete;
  EventSignal& operator=(const EventSignal&) = delete;
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void raise();
  void clear();

 private:
  int fd_ = -1;
};

// ---- handle tables (header only): host objects that scripts hold by number ----------------
// A handle is the slot number plus one in the low bits and the slot's generation above them:
// a closed handle's number never reaches the object later opened in the same slot. Handles
// are positive 31-bit numbers; 0 is never one.
template <class T, std::size_t N>
class HandleTable {
 public:
  // A handle for the object; 0 (the object dropped) when every slot is taken.
  std::uint32_t add(std::unique_ptr<T> object) {
    for (std::size_t slot = 0; slot < N; ++slot) {
      if (slots_[slot]) continue;
      slots_[slot] = std::move(object);
      generations_[slot] = (generations_[slot] + 1) & kGenerationMask;
      if (generations_[slot] == 0) generations_[slot] = 1;
      return generations_[slot] << kSlotBits | static_cast<std::uint32_t>(slot + 1);
    }
    return 0;
  }
  // Null for a handle that is not open.
  T* find(std::uint32_t handle) const {
    const std::size_t slot = slot_of(handle);
    return slot < N ? slots_[slot].get() : nullptr;
  }
  std::unique_ptr<T> remove(std::uint32_t handle) {
    const std::size_t slot = slot_of(handle);
    return slot < N ? std::move(slots_[slot]) : nullptr;
  }
  void clear() {
    for (auto& object : slots_) object.reset();
  }

 private:
  static constexpr int kSlotBits = std::bit_width(N);
  static constexpr std::uint32_t kGenerationMask = (std::uint32_t{1} << (31 - kSlotBits)) - 1;
  std::size_t slot_of(std::uint32_t handle) const {
    const std::uint32_t number = handle & ((std::uint32_t{1} << kSlotBits) - 1);
    if (number == 0 || number > N || !slots_[number - 1] || (handle >> kSlotBits) != generations_[number - 1]) return N;
    return number - 1;
  }
  std::array<std::unique_ptr<T>, N> slots_;
  std::array<std::uint32_t, N> generations_{};
};

// ---- zeroed arrays (header only): large zero-filled buffers that cost nothing until used --
// calloc takes large blocks straight from the kernel's zero pages, so a buffer of megabytes
// touches no memory until it is written (a vector would clear every page at once). For
// element types whose all-zero bytes are their empty value.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ZeroedArray() = default;
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ~ZeroedArray() { std::free(items_); }
  // Replaces the contents by `count` zero elements; false (left empty) when there is no memory.
  bool assign_zeros(std::size_t count) {
    std::free(items_);
    items_ = count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr;
    count_ = items_ ? count : 0;
    return items_ || count == 0;
  }
  void clear() { assign_zeros(0); }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  T* items_ = nullptr;
  std::size_t count_ = 0;
};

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
