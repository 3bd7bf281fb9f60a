// shell — the application shell: configuration, the command line and (as they arrive)
// windows, main-thread requests, start-up and shutdown.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graphics.h"
#include "input/input.h"
#include "media/media.h"
#include "platform/platform.h"
#include "platform/sdl/sdl.h"
#include "player/player.h"
#include "text/text.h"
#include "vm/vm.h"

namespace vorane::shell {

// ---- settings.cpp: the settings table (settings.def) ---------------------------------------
struct Settings {
#define SETTING_INT(section, key, member, fallback, meaning) std::int32_t member = fallback;
#define SETTING_STR(section, key, member, buffer, fallback, meaning) std::string member = fallback;
#include "shell/settings.def"
#undef SETTING_INT
#undef SETTING_STR
};

struct SettingInfo {
  const char* section;
  const char* key;
  std::int32_t Settings::*int_member;     // null for string settings
  std::string Settings::*string_member;   // null for integer settings
  std::size_t buffer_size;                // strings: bytes of the read buffer
};

// Table order, which is also the order of --print-config.
std::span<const SettingInfo> setting_table();
// Section and key without regard to ASCII case; null when there is no such setting.
const SettingInfo* find_setting(std::string_view section, std::string_view key);
// Reads every key present in the file; absent keys keep their current value.
void read_settings(const platform::IniFile& file, Settings& settings);
// Sets one setting from its text as a file would give it (integers by the profile rules).
void assign_setting(Settings& settings, const SettingInfo& info, std::string_view text);
// The value as text: decimal, or the code page 932 string.
std::string setting_text(const Settings& settings, const SettingInfo& info);

// ---- config.cpp: resolving the configuration ---------------------------------------------
struct Config {
  Settings settings;
  std::string program_dir;    // host path of the game folder, ending in '/'
  std::string config_file;    // host path written back at exit; the ini_* built-ins' default file
  std::string script_dir;     // script path (code page 932): empty, or ending in '\'
  std::string start_script;   // script path (code page 932)
  bool scripts_as_plain_files = false;  // --script: scripts are read from disk whatever FileSystem says
  bool full_screen = false;   // current full-screen state, which is what gets written back
  platform::OsInfo os;        // taken once at start
};

struct ResolveOptions {
  std::string program_dir;                 // host path of an existing folder, ending in '/'
  std::string name;                        // base name of NAME.cfg and the default NAME\ scripts
  std::vector<std::string> overrides;      // "Section.Key=value", applied after the files
  std::optional<std::string> script;       // --script: absolute host path of the start script
};

// Reads NAME.cfg, then with `Inheritance` configure.cfg of the program directory and the
// per-user configure.cfg (creating its two folders); applies the overrides; settles the fixed
// rules (FileSystem, MMX, CD-DIR) and the start script. `error` receives the reason when an
// override names no setting or has no '=', or when the script's path cannot be written in
// code page 932.
std::optional<Config> resolve_config(const ResolveOptions& options, std::string* error);

// Splits a start script like `Load`: everything up to and including the last '\' is the
// script directory, the rest the name; without a '\' the directory is empty.
void split_start_script(std::string_view load, std::string& script_dir, std::string& start_script);

// --script's start script, an absolute host path: its folder becomes the script directory,
// relative to the program directory when it lies inside it (so messages name scripts as the
// game's own do), absolute otherwise. False with `error` set when code page 932 cannot write
// the path.
bool locate_start_script(const std::string& host_path, const std::string& program_dir, std::string& script_dir,
                         std::string& start_script, std::string* error);

// The per-user configuration root: $XDG_CONFIG_HOME, else $HOME/.config; empty when unknown.
std::string user_config_root();

// Writes FullScreen from the current state and the four window values (zeros when
// RestoreBounds is 0) into the configuration file; false when it cannot be written.
bool write_back_config(const Config& config);

// `Section.Key=value` for every setting in table order, then the resolved paths, UTF-8.
std::string describe_config(const Config& config);

// ---- builtin_handlers.cpp: the handlers of the built-in table -------------------------------
// Installs every subsystem's bi_<name> handlers into the VM's table.
void install_builtin_handlers();

// ---- debug_log.cpp: the debug output list -------------------------------------------------
// The newest lines kept; older ones go, so a script logging without end cannot exhaust memory.
constexpr std::size_t kDebugLogKeptLines = 10000;
struct DebugLog {
  std::deque<std::string> lines;   // code page 932, the newest kDebugLogKeptLines
  int count = 0;                   // lines written since the list was emptied
  std::uint64_t appended = 0;      // lines written since the run began
  std::uint64_t clears = 0;        // times the list was emptied
};
// Empties the list; `exists` is the DebugMode setting (log_clear and log_out give 0 without).
void configure_debug_log(bool exists);
DebugLog debug_log();
// What the debug window reads on a turn: the counters, the kept lines' number and the lines
// [first, first + count) of them. Reading it lets the next log_out wake the window again.
struct DebugLogView {
  std::size_t size = 0;
  std::uint64_t appended = 0, clears = 0;
  std::vector<std::string> lines;
};
DebugLogView debug_log_view(std::size_t first, std::size_t count);
// Empties the list as log_clear does (the window's Clear button).
void clear_debug_log();
// The dialog's visibility, toggled with F8 when it exists (DebugMode).
bool debug_dialog_exists();
bool debug_dialog_shown();
void toggle_debug_dialog();
void hide_debug_dialog();

// ---- debug_window.cpp: the debug list's window ---------------------------------------------------
// The "Debug Output" window of a windowed DebugMode run, on the window thread: created hidden,
// shown while the list is (F8 toggles from either window), brought up to date each loop turn.
class DebugWindow {
 public:
  // Null when the window or its font cannot be made.
  static std::unique_ptr<DebugWindow> create(const platform::FrameWindow& owner);
  ~DebugWindow();
  DebugWindow(const DebugWindow&) = delete;
  DebugWindow& operator=(const DebugWindow&) = delete;
  std::uint32_t id() const;
  // Shown or hidden as the list is; new lines measured and scrolled into view; repainted when
  // anything changed.
  void update();
  // An event of its own window.
  void handle(const platform::WindowEvent& event);

 private:
  struct Layout;
  struct Bar {
    graphics::Rect less{}, more{}, thumb{};
    int track = 0, thumb_start = 0, thumb_length = 0;
  };
  struct Drag {
    bool vertical;
    int grip, from;  // where the thumb was taken (pixels along the bar) and the position then
  };
  DebugWindow();
  Layout layout() const;
  int last_top(const Layout& l) const;
  int last_left(const Layout& l) const;
  void scroll_to(int top, int left);
  void follow_list();
  void press_clear();
  void paint();
  void fill(const graphics::Rect& r, std::uint32_t rgb);
  void frame_rect(const graphics::Rect& r, std::uint32_t rgb);
  void paint_button(const graphics::Rect& r, std::string_view label);
  void paint_bar(const graphics::Rect& bar, bool vertical, int position, int range, int page);
  Bar bar_parts(const graphics::Rect& bar, bool vertical, int position, int range, int page) const;

  text::WindowFont font_;
  std::unique_ptr<platform::ToolWindow> window_;
  std::unique_ptr<graphics::HostPlane> canvas_;
  graphics::Rect client_{}, list_{}, clear_button_{}, close_button_{};  // pixels
  std::size_t size_ = 0;     // lines in the list
  int widest_ = 0;           // pixels, the widest line since the list was emptied
  int top_ = 0, left_ = 0;   // first line shown; pixels scrolled to the right
  std::uint64_t seen_appended_ = 0, seen_clears_ = 0;
  bool dirty_ = true;
  int pressed_ = 0;          // button held: 1 clear, 2 close
  std::optional<Drag> dragging_;
};
std::uint32_t bi_log_clear(vm::Args args);
std::uint32_t bi_log_out(vm::Args args);

// ---- message_window.cpp: message boxes drawn by the engine ---------------------------------------
struct MessageBoxContent {
  std::string caption, text;                       // UTF-8
  std::vector<std::pair<std::string, int>> buttons;  // label (UTF-8) and answer, left to right
  int default_button = 0;                          // focused at first; the answer when the run ends
  std::optional<int> escape;                       // Escape's and the close box's answer, if any
  int icon = 0;                                    // 0 none, 1 error, 2 question, 3 warning, 4 information
};
// Shows the box on the window thread until a button answers it or the run ends (the default
// button's answer); other threads hand it over and wait. nullopt when no box can be made.
std::optional<int> show_message_window(const MessageBoxContent& content);
// The message sink of a windowed run: the box above in front of the frame window; the window
// system's own box where ours cannot be made.
platform::MessageAnswer drawn_message_box(std::string_view caption, std::string_view text,
                                          const platform::MessageStyle& style);

// ---- window_geometry.cpp: where the frame window opens, the sizes it may take -------------
struct FrameRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // outer edges, right and bottom exclusive
  bool operator==(const FrameRect&) const = default;
};
enum class SizingEdge { none, left, right, top, top_left, top_right, bottom, bottom_left, bottom_right };
struct FramePlacement {
  platform::WindowPoint position;  // outer top-left
  platform::WindowSize client;
};
// The opening client size and position from the saved bounds (used only with RestoreBounds;
// the saved size only with Resize and Direct3D too), else the logical screen centred; stores
// what it chose back into the WindowLeft/Top/Width/Height settings.
FramePlacement place_frame(Settings& settings, platform::WindowSize desktop, platform::WindowBorders borders);
// Outer sizes: at least the borders and half the logical screen; with a fixed aspect ratio at
// most the largest Width:Height area the desktop holds.
platform::WindowSize minimum_frame_size(platform::WindowSize screen, platform::WindowSize border);
platform::WindowSize maximum_frame_size(platform::WindowSize screen, platform::WindowSize desktop, platform::WindowSize border);
// Corrects a dragged outer rectangle to the screen's aspect ratio, moving the edge the drag
// did not; a client area under half the screen snaps to exactly half.
FrameRect keep_aspect_while_sizing(FrameRect rect, SizingEdge edge, platform::WindowSize screen, platform::WindowSize border);
// Which edge a drag moved, from the outer rectangle before and after it.
SizingEdge dragged_edge(const FrameRect& before, const FrameRect& after);

// ---- window_state.cpp: what the window thread records for the built-ins -------------------
constexpr std::size_t kCharacterRingBytes = 512;
// The shell's state as a run starts: no close pending, no typed bytes, the application active.
void reset_window_state();
// 1 while the application is in the foreground for the background policy.
bool application_active();
void set_application_active(bool active);
// The ring of typed bytes: a full ring drops its oldest byte.
void type_bytes(std::string_view bytes);
std::optional<std::uint8_t> take_typed_byte();
std::uint32_t bi_key_init(vm::Args args);
std::uint32_t bi_key_get(vm::Args args);

// ---- system_builtins.cpp: the system variables, message boxes, the window title ----------------
// getsystem's width and height are the whole display (headless: the logical screen), depth 32.
std::uint32_t bi_getsystem(vm::Args args);  // name → value / 0
std::uint32_t bi_setsystem(vm::Args args);  // name, value → 1 / 0
std::uint32_t bi_mbox(vm::Args args);       // type, caption, text → the answer (IDOK 1 …)
std::uint32_t bi_caption(vm::Args args);    // text → 1 / 0

// ---- frame.cpp: the frame window's events -----------------------------------------------
// What the device layers do when the application goes to the background and back, and when
// the client area changes size; each is optional until its layer exists.
struct DeviceHooks {
  void (*pause_sounds)() = nullptr;
  void (*resume_sounds)() = nullptr;
  void (*pause_music)() = nullptr;
  void (*resume_music)() = nullptr;
  void (*pause_video)() = nullptr;
  void (*resume_video)() = nullptr;
  void (*pause_cd)() = nullptr;
  void (*resume_cd)() = nullptr;
  void (*pause_clock)() = nullptr;
  void (*resume_clock)() = nullptr;
};
void set_device_hooks(const DeviceHooks& hooks);
// Going to the background pauses sound (when `pause_sounds`), music, video, CD audio and the
// script clock and suspends every thread slot once; coming back undoes it in reverse.
void run_background_switch(bool to_background, bool pause_sounds);

class Frame {
 public:
  // `window` may be null: the state still follows the events (tests).
  Frame(Config& config, platform::FrameWindow* window);
  // Every event but close, which the session handles.
  void handle(const platform::WindowEvent& event);
  // Activation of the application: the background switch with GlobalFocus 0, input on or off.
  void set_active(bool active);
  // The full-screen switch (request 1224, Alt+Enter, maximise, FullScreen at start-up);
  // false when the window system refused it. The state is what gets written back.
  bool switch_full_screen(bool on);

 private:
  void resized(platform::WindowSize size);

  Config& config_;
  platform::FrameWindow* window_;
  platform::WindowSize client_;
  platform::WindowPoint position_;
  bool minimized_ = false;
  bool captured_ = false;  // the mouse, while a button is held
};

// ---- session.cpp: the run of a game ----------------------------------------------------
struct RunOptions {
  bool headless = false;       // no window: the run ends when the last VM thread has ended
  double timeout_seconds = 0;  // 0: none
  std::string screenshot_dir;  // every presentation also as DIR/frame-NNNNN.png
  std::optional<std::string> text_stream;  // --text-stream, over Option.TextStream
  bool speak = false;                      // --speak, or Option.Speak
};
// ---- player_services.cpp: the player's services in a run ------------------------------------------
// Starts the text stream, speech and the saves' list (false: the stream cannot be opened, said
// on stderr); while the stream or speech runs, install_player_handlers puts the watched
// built-ins in place of the plain ones.
bool start_player(const Config& config, const RunOptions& options);
void stop_player();
void install_player_handlers();

// Compiles modules with the configuration's script directory, ProgramSize and StackSize.
vm::ModuleLoader module_loader(const Config& config);
// The address space and fault handler, the extern area, the exported functions emptied, the
// debug mode set, the thread table cleared. False when the extern area cannot be made.
bool start_vm(const Config& config);
// Opens the frame window (unless headless), starts the devices, runs the start script and
// serves events and requests until the end; returns the exit status. The window placement
// and full-screen state it leaves in `config` are what gets written back.
int run_game(Config& config, const RunOptions& options);
// The window thread's loop of a run: serves requests and window events until the window
// closes (a close asks first while Confirmation is set; a second close while the question is
// open is dropped), a context stops the run, the timeout passes or (headless) the last VM
// thread ends. `window` may be null in a windowed run (tests drive SDL's event queue).
enum class LoopEnd { closed, stopped, timed_out, threads_ended };
struct LoopHooks {
  std::function<bool()> confirm_close;  // true: close; empty: the "要退出吗？" box
};
LoopEnd run_loop(Config& config, Frame* frame, platform::FrameWindow* window, const RunOptions& options,
                 const LoopHooks& hooks = {});
// SIGTERM, SIGINT and SIGHUP end a run as a confirmed close does (no question, placement
// written back, status 0). Call at the start of main, before any thread exists.
bool watch_end_signals();
// The frame window of the run in progress; 0 headless or outside a run.
std::uint32_t frame_window_id();
// Any thread: the window thread's loop looks round now (a thread ended, a request came).
void wake_window_loop();
// Any thread: a context stopped the application; the loop ends the run without asking.
void close_application();
// Request 1224: full screen on (state 1) or off; 1 when switched.
std::uint32_t full_screen_request(std::uint32_t state, std::uint32_t);

// ---- wiring.cpp: every hook the shell installs into the other folders -------------------
// Installs them for a run (`window` null headless); unwire_subsystems takes them out again.
void wire_subsystems(const Config& config, platform::FrameWindow* window);
void unwire_subsystems();

// ---- devices.cpp: device start-up and shutdown -------------------------------------------
struct DeviceOptions {
  platform::FrameWindow* window = nullptr;  // null headless
  std::string screenshot_dir;               // empty: no screenshots
};
// False after showing why; whatever had started is stopped again.
bool start_devices(const Config& config, const DeviceOptions& options = {});
void stop_devices();
// Copies the halt-all and active flags into the words request 1234 hands out.
void refresh_engine_words();
// Request 1234: the seven engine words into `block`; 0.
std::uint32_t fill_engine_state(std::uint32_t block, std::uint32_t);

// ---- presentation.cpp: the window side of the display ------------------------------------
// The display's texels, and with a window its presenter (a failure to make one is reported
// and leaves the window black; the run goes on).
bool start_display(const Config& config, platform::FrameWindow* window, const std::string& screenshot_dir);
void stop_display();
// Window thread: everything shown again (paint), and after a size change with a whole upload.
void repaint_window();
void window_resized();
// The input layer's presentation rectangle follows the picture: empty while minimised.
void follow_picture_area(bool minimised);
// The renderer lost its render targets, or its device and every texture (then the presenter
// is made anew); either way the next show uploads everything.
void renderer_reset(bool device_lost);
// Shows the screen texels for a script's update, on the window thread (the display's show hook).
void show_for_script();
// Window thread: the texels shown whole again, as they are (and the video's picture over them).
void show_whole_screen();
// Where the logical screen is in the client area, in window points (what the pointer reports)
// and drawable pixels (what the renderer draws in; more than the points on a HiDPI display).
// Accelerated: the viewport it is scaled into (in full screen the window covers the desktop,
// so its client area is the desktop size), made a whole multiple by integer scaling, which
// counts real pixels; one-to-one: unscaled and centred in a larger client area.
struct PictureArea {
  platform::PresentArea points, pixels;
};
PictureArea picture_area();

// ---- video_picture.cpp: the video's picture in the frame window ------------------------------
// What the media layer needs of the window: the presentation's place, whether the window is
// minimised, and the presenter's overlay for the pictures.
media::Screen video_screen();

// ---- input_devices.cpp: input for a run ------------------------------------------------------
// The input layer with the run's settings and the window's picture; windowed, the joysticks
// and the keyboard's lock state from the window system.
void start_input_devices(const Config& config, platform::FrameWindow* window);
void stop_input_devices();
// The lock keys' toggles and the keys held, as the system has them (start, focus regained).
void take_keyboard_from_system();
// Window thread, each turn of the loop: the cursor cur_set chose, and where the cursor is while
// it is outside the window (no motion events come then).
void input_loop_turn(platform::FrameWindow& window);
// The cursor built-ins' work on the frame window; none headless (the cursor is then virtual).
input::CursorLayer cursor_layer(platform::FrameWindow* window);

// ---- instance_guard.cpp: one running instance per game folder ------------------------------
class InstanceGuard {
 public:
  enum class Outcome { first, second };
  InstanceGuard() = default;
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  // `second`: another instance holds the folder's lock and has been asked to come forward.
  Outcome acquire(std::string_view program_dir);

 private:
  int fd_ = -1;
};
std::string instance_lock_path(std::string_view program_dir);
// True once after a second instance asked this one to restore and raise its window.
bool take_raise_request();

// ---- requests.cpp: main-thread requests ---------------------------------------------------
// Ids 1124–1234 keep their numbers; each id's work is installed by the subsystem that owns
// the built-in, and an id without work answers 0.
constexpr int kFirstRequest = 1124;
constexpr int kLastRequest = 1234;
constexpr int kFullScreenRequest = 1224;   // new state; 1 when switched
constexpr int kEngineStateRequest = 1234;  // address of seven words to fill; 0
using RequestHandler = std::uint32_t (*)(std::uint32_t first, std::uint32_t second);
// The calling thread becomes the window thread, which serves requests.
void set_window_thread();
bool on_window_thread();
void set_request_handler(int id, RequestHandler handler);
// Called after a request is queued, to wake the window thread's event loop (none: it polls).
void set_request_wakeup(void (*wake)());
// Runs the request on the window thread and returns its result; on the window thread itself
// it runs at once. An id outside 1124–1234 gives 0.
std::uint32_t send_request(int id, std::uint32_t first, std::uint32_t second);
// The same way for work of the engine's own that has no request id (showing the screen).
std::uint32_t run_on_window_thread(RequestHandler work, std::uint32_t first, std::uint32_t second);
// Queues work for the window thread and returns at once (a thread that must never wait for a
// box hands it over so).
void post_to_window_thread(RequestHandler work, std::uint32_t first, std::uint32_t second);
// Window thread: serves every queued request, first waiting up to `wait` for one to come;
// returns how many were served.
int serve_requests(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
// Any thread: ends serve_requests' wait early (a thread ended, a close came).
void wake_request_wait();

// ---- command_line.cpp: vorane's command line ----------------------------------------------
struct CommandLine {
  std::string game_dir = ".";
  std::string name;                        // --name; empty: the game folder's last component
  std::optional<std::string> script;       // --script (host text, UTF-8)
  std::vector<std::string> overrides;      // --set
  bool headless = false;
  bool log_stdout = false;
  bool print_config = false;
  bool no_save = false;                    // --no-save: leave the configuration file alone
  bool help = false;
  std::string screenshot_dir;
  std::string cd_root;                     // --cd-root: host folder standing for the secondary data drive
  std::string soundfont;                   // --soundfont: the music's SoundFont; empty: the default
  player::Options player;                  // the text stream, speech, scaling, the saves' actions
  double timeout_seconds = 0;              // 0: none
  std::string engine;                      // --engine: "translator", "interpreter"; empty: the default
};

// nullopt with `error` set for bad arguments (exit status 2).
std::optional<CommandLine> parse_command_line(int argc, const char* const* argv, std::string* error);
std::string usage_text();

// Exit statuses of `vorane`.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;     // a context stopped, or the start script did not compile
constexpr int kExitUsage = 2;      // bad command line
constexpr int kExitTimeout = 124;  // --timeout ran out

}  // namespace vorane::shell
