// player — what the runtime offers the player beside the game, for every game and without its
// help: the strings the game draws as a stream of JSON lines (for dictionaries, translators and
// screen readers), those lines read aloud through speech-dispatcher, a screenshot key, the files
// the game wrote listed, exported and imported as a zip, and the choice of scaling filter.
//
// The game's thread only copies: a drawn string goes into the run tracker under its own lock,
// a finished line into a bounded queue. Writing to readers and talking to the speech service
// happen on threads of their own, so a reader that stops reading or a slow speech service
// never stalls the game; what does not fit is dropped and counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "display/display.h"
#include "files/files.h"
#include "text/text.h"
#include "vm/vm.h"

namespace vorane::player {

using Clock = std::chrono::steady_clock;

// ---- options.cpp: the player's options and settings --------------------------------------------
using Scaling = display::Scaling;
// "linear", "nearest" or "integer" (ASCII case ignored); nullopt for anything else.
std::optional<Scaling> parse_scaling(std::string_view name);
const char* scaling_name(Scaling scaling);

enum class SavesAction { none, list, export_zip, import_zip };
struct Options {
  std::optional<std::string> text_stream;  // --text-stream: a file, "-" (stdout) or "unix:PATH"
  bool speak = false;                       // --speak
  std::optional<Scaling> scaling;           // --scaling
  SavesAction saves = SavesAction::none;    // --list-saves, --export-saves, --import-saves
  std::string saves_zip;                    // the zip of --export-saves and --import-saves
};
// How an option of the command line is taken.
enum class OptionKind { none, flag, value };
OptionKind option_kind(std::string_view name);
// Applies one option (its value when it takes one); false with `error` for a bad value.
bool set_option(Options& options, std::string_view name, const std::optional<std::string>& value, std::string* error);
// The options' lines of `vorane --help`.
std::string usage_text();

// ---- json_text.cpp: code page 932 text as a JSON string -------------------------------------------
// Appends `cp932` as a quoted JSON string in UTF-8: bytes that are no character of the code
// page become U+FFFD, control characters \uXXXX escapes.
void append_json_string(std::string& out, std::string_view cp932);
// The same for text that is already UTF-8 (host paths, face names converted); invalid
// sequences become U+FFFD.
void append_json_utf8(std::string& out, std::string_view utf8);
// Code page 932 to UTF-8 with U+FFFD for bad bytes (speech takes it so).
std::string cp932_to_utf8_replacing(std::string_view cp932);

// ---- plane_reach.cpp: which planes reach the screen ------------------------------------------------
// Planes feed each other through copies and sprites; a plane reaches the screen at a
// presentation when the view page is it or is fed from it. Copies count for the frame they
// were made in; a plane a sprite shows feeds each page the sprites are drawn into.
struct ScreenOffset {
  std::int32_t x = 0, y = 0;  // a plane pixel (px, py) lands at screen (px + x, py + y)
};
class PlaneReach {
 public:
  // A copy from `source` into `destination` this frame; `offset` when it is unscaled (gcopy).
  void copied(std::int32_t source, std::int32_t destination, std::optional<ScreenOffset> offset);
  // A plane handed to a sprite (kept for the rest of the run).
  void sprite_plane(std::int32_t plane);
  // The sprites were drawn into `page` this frame.
  void sprites_drawn(std::int32_t page);
  // At a presentation of `view_page`: every plane that reaches it, with its offset on the
  // screen where every copy on the way was unscaled. Starts the next frame.
  std::map<std::int32_t, std::optional<ScreenOffset>> presented(std::int32_t view_page);

 private:
  struct Edge {
    std::int32_t source, destination;
    std::optional<ScreenOffset> offset;
  };
  std::vector<Edge> edges_;          // this frame's
  std::unordered_map<std::uint64_t, std::size_t> edge_of_pair_;  // (source, destination) → edge
  std::vector<std::int32_t> sprite_planes_;
  std::vector<std::int32_t> sprite_pages_;  // this frame's
};

// ---- text_runs.cpp: drawn strings into lines --------------------------------------------------------
// One line of the stream: a string as drawn, or a typewriter's run of draws merged.
struct TextLine {
  std::uint64_t sequence = 0;   // order of first draw
  std::uint64_t frame = 0;      // presentations before the line was last drawn to
  std::int32_t plane = 0, x = 0, y = 0, width = 0, height = 0;  // box in plane pixels
  std::optional<ScreenOffset> screen;  // where the plane sat on the screen when shown
  bool inside = false;          // the box met the plane's clip rectangle
  bool shown = false;           // its plane reached the screen at a presentation after a draw
  std::string face;             // code page 932, the slot's face name
  std::int32_t font_height = 0;
  std::uint32_t colour = 0;     // 0x00RRGGBB
  std::int32_t draws = 1;       // gtext calls merged into it
  std::string text;             // code page 932
};
class TextRuns {
 public:
  // A line is finished when it has not grown for `quiet` and presentations came after its last
  // growth — kQuietPresentations of them, or none for `quiet` (the game waits for the player) —
  // when a draw overwrites it, or at the run's end. A line finished as quiet stays settled: the
  // game drawing it again unchanged (every frame, as most do) makes no new line.
  explicit TextRuns(Clock::duration quiet);
  // A string drawn: extends a pending line (same plane, row, face, height and colour; either the
  // whole text again with more at its end, or more text right after its end), repeats it (no
  // growth), or starts a line, finishing pending ones of that plane whose box it overlaps.
  void drawn(const text::DrawnText& drawn, Clock::time_point now, std::vector<TextLine>& finished);
  // A presentation: pending lines on planes that reach the screen are marked shown; quiet ones
  // finish.
  void presented(const std::map<std::int32_t, std::optional<ScreenOffset>>& reach, Clock::time_point now,
                 std::vector<TextLine>& finished);
  // Quiet lines that a presentation followed finish (the stream's thread calls this between
  // presentations, so that a line waiting for a click is not held back).
  void tick(Clock::time_point now, std::vector<TextLine>& finished);
  void finish_all(std::vector<TextLine>& finished);
  std::uint64_t frame() const { return frame_; }

  // Pending lines beyond this finish oldest first; a line keeps at most kMaxTextBytes.
  static constexpr std::size_t kMaxPending = 256;
  // Slow frames must not split a typewriter that adds a character every few frames.
  static constexpr std::uint32_t kQuietPresentations = 8;
  static constexpr std::size_t kMaxTextBytes = 4096;

 private:
  struct Pending {
    TextLine line;
    Clock::time_point grown;        // last growth
    std::uint64_t grown_frame = 0;  // frame of the last growth
    std::uint32_t presentations = 0;  // presentations since the last growth
  };
  void finish(std::size_t index, std::vector<TextLine>& finished);
  Clock::duration quiet_;
  std::vector<Pending> pending_;
  std::vector<TextLine> settled_;  // finished as quiet and not yet drawn over
  std::optional<Clock::time_point> last_presentation_;
  std::uint64_t frame_ = 0, sequence_ = 0;
};

// ---- stream_output.cpp: the lines to their readers ---------------------------------------------------
// The JSON line of a finished line (no newline).
std::string json_line(const TextLine& line);
// Where lines go: a file (made anew), "-" for stdout, or "unix:PATH", a local socket any number
// of readers connect to (each gets the lines from when it connected). A queue of kQueueLines
// lines sits between the game and the writing thread, and each socket reader has a buffer of
// kReaderBytes; lines that do not fit are dropped, and the reader (or the file) gets a
// {"dropped":N} line when room returns.
class TextStreamOutput {
 public:
  static constexpr std::size_t kQueueLines = 1024;
  static constexpr std::size_t kReaderBytes = 256 * 1024;
  // Null with `error` when the destination cannot be opened (a socket path that exists and is
  // not a socket is never removed).
  // `hello` is the first line every file and reader gets.
  static std::unique_ptr<TextStreamOutput> open(const std::string& destination, std::string hello, std::string* error);
  ~TextStreamOutput();  // writes what the readers take within a second, then closes
  // Any thread; never blocks on a reader.
  void push(std::string line);
  std::uint64_t dropped() const;  // lines dropped, over the queue and every reader

  struct Impl;

 private:
  explicit TextStreamOutput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// ---- speech.cpp: lines read aloud -----------------------------------------------------------------
// Reads each line said to it through speech-dispatcher, on a thread of its own: a new line
// interrupts the one being read. Japanese text (any kana or kanji) is read in Japanese, by an
// output module whose name contains "jtalk" (Open JTalk) when the service has one. When no
// service answers, one log line says so and lines are dropped quietly.
class Speaker {
 public:
  Speaker();
  ~Speaker();
  void say(std::string utf8);  // any thread; never blocks
  // Tests: lines handed to the service, and whether it was reached (waits up to `timeout`).
  std::uint64_t spoken() const;
  bool wait_spoken(std::uint64_t count, std::chrono::milliseconds timeout) const;
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};
// True when the UTF-8 text has kana or CJK ideographs.
bool looks_japanese(std::string_view utf8);

// ---- screenshots.cpp: the screenshot key -----------------------------------------------------------
// The folder of the screenshot key: `configured` when set, else $XDG_PICTURES_DIR (the
// environment, then ~/.config/user-dirs.dirs), else ~/Pictures; with "/Vorane" appended when
// not configured.
std::string screenshot_folder(const std::string& configured);
// "GAME-YYYYMMDD-HHMMSS-mmm.png" in local time; characters unfit for a file name become '_'.
std::string screenshot_name(std::string_view game, std::chrono::system_clock::time_point when);
// The scancode (USB HID usage, as SDL numbers them) of a key name: "F1"–"F24", "PrintScreen",
// "Pause", "ScrollLock", "Insert"; 0 for "none" or "" (no key); nullopt for other names.
std::optional<int> screenshot_scancode(std::string_view name);
// Writes the screen texels (32-bit blue, green, red, x) as PNG on a thread of its own; the
// result is logged on stderr. `done`, when given, is called with the path or "" on failure.
void save_screenshot_async(std::vector<std::uint8_t> texels, int pitch, int width, int height, std::string folder,
                           std::string name, std::function<void(const std::string&)> done = {});
// Waits up to three seconds for pictures still being written (the run's end).
void wait_for_screenshots();

// ---- save_manifest.cpp: the files a game wrote --------------------------------------------------
enum class SaveKind { system_file, ini, stream, settings };
const char* save_kind_name(SaveKind kind);
struct SaveEntry {
  SaveKind kind;
  std::string path;  // absolute host path
};
// The list of files a game folder's runs wrote, kept in
// $XDG_STATE_HOME/vorane/saves/<folder name>-<hash of its path>.list.
std::string manifest_path(const std::string& game_dir);
// Records a written file once (the list is read at start, appended on each new path).
class SaveManifest {
 public:
  explicit SaveManifest(std::string game_dir);
  // Any thread. Stream files inside the game folder are not recorded.
  void note(SaveKind kind, const std::string& path);
  const std::string& game_dir() const { return game_dir_; }
  const std::vector<SaveEntry>& entries() const { return entries_; }

 private:
  std::string game_dir_, list_path_;
  std::mutex mutex_;
  std::vector<SaveEntry> entries_;
};
// The recorded files that still exist, each once, in recording order.
std::vector<SaveEntry> read_manifest(const std::string& game_dir);

// ---- save_archive.cpp: saves into and out of a zip -------------------------------------------------
// Members are named by the folder they belong to: "game/…" under the game folder, "home/…"
// under the home folder; files elsewhere are left out (and named in `notes`).
struct ArchiveResult {
  bool ok = false;
  std::vector<std::string> members;  // written or restored
  std::vector<std::string> notes;    // left out, and why
  std::string error;
};
ArchiveResult export_saves(const std::string& game_dir, const std::string& home, const std::string& zip_path);
// Every member is checked before anything is written: an absolute name, a ".." component, an
// unknown first folder, a member too large or a link refuses the whole archive.
ArchiveResult import_saves(const std::string& game_dir, const std::string& home, const std::string& zip_path);
constexpr std::uint64_t kLargestSaveMember = 256ull << 20;

// ---- saves_command.cpp: the saves' actions of the command line -------------------------------------
// Lists, exports or imports the saves of the game folder (absolute); the exit status.
int run_saves_action(const Options& options, const std::string& game_dir);

// ---- player.cpp: a run's player services --------------------------------------------------------
struct RunServices {
  std::string game_name;       // the stream's header and screenshot names
  std::string game_dir;        // absolute, the saves' list
  std::string text_stream;     // empty: none
  bool speak = false;
  std::string screenshot_dir;  // configured; empty: the pictures folder
  std::string config_file;     // recorded as the game's settings file
};
// Starts what the options ask; false (with a message on stderr) when the text stream cannot be
// opened. Installs the text observer.
bool start(const RunServices& services);
// Finishes pending lines, waits for the writers a bounded time, closes everything.
void stop();
// The built-ins the stream watches (the shell installs these in place of the plain handlers
// while a stream or speech runs): copies, sprites and presentations.
std::uint32_t bi_gcopy(vm::Args args);
std::uint32_t bi_gblit(vm::Args args);
std::uint32_t bi_gblita(vm::Args args);
std::uint32_t bi_sp_set(vm::Args args);
std::uint32_t bi_sp_draw(vm::Args args);
std::uint32_t bi_update(vm::Args args);
bool watching_text();  // a stream or speech runs
// The file layer's hook: a script wrote this file.
void note_written_file(const std::string& path, files::WrittenFile kind);
// The screenshot key on the window thread: copies the texels and writes them on a thread.
void take_screenshot();
// Tests: the lines streamed and dropped so far.
std::uint64_t lines_dropped();

}  // namespace vorane::player
