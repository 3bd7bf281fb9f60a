// A run's player services, and their hooks into the run: the text observer and the watched
// built-ins feed the line tracker under one lock; finished lines go to the stream's queue and
// to the speaker, neither of which waits. A ticker thread finishes lines that went quiet while
// the game waits for the player.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "display/display.h"
#include "graphics/graphics.h"
#include "player/player.h"
#include "sprites/sprites.h"

namespace vorane::player {
namespace {

// A line still growing after this long is a slow typewriter; one quiet this long after it was
// shown is finished (typewriters draw a character every 16–100 ms).
constexpr std::chrono::milliseconds kQuietLine{400};
constexpr std::chrono::milliseconds kTickInterval{100};

struct RunState {
  std::mutex mutex;  // guards runs, reach and the delivery order
  std::optional<TextRuns> runs;
  PlaneReach reach;
  std::unique_ptr<TextStreamOutput> output;
  std::unique_ptr<Speaker> speaker;
  std::unique_ptr<SaveManifest> manifest;
  std::string game_name, screenshot_dir;
  std::atomic<bool> watching{false};
  std::atomic<std::uint64_t> dropped_before{0};  // of streams already closed

  std::mutex ticker_mutex;
  std::condition_variable ticker_wake;
  bool ticker_stop = false;
  std::thread ticker;
};
RunState g;

// Under g.mutex, so that lines leave in the order they finished.
void deliver(std::vector<TextLine>& finished) {
  for (const TextLine& line : finished) {
    if (g.output) g.output->push(json_line(line));
    if (g.speaker && line.shown && line.inside) g.speaker->say(cp932_to_utf8_replacing(line.text));
  }
  finished.clear();
}

void on_drawn(const text::DrawnText& drawn) {
  std::vector<TextLine> finished;
  std::lock_guard lock(g.mutex);
  if (!g.runs) return;
  g.runs->drawn(drawn, Clock::now(), finished);
  deliver(finished);
}

void run_ticker() {
  std::unique_lock wait_lock(g.ticker_mutex);
  while (!g.ticker_wake.wait_for(wait_lock, kTickInterval, [] { return g.ticker_stop; })) {
    std::vector<TextLine> finished;
    std::lock_guard lock(g.mutex);
    if (!g.runs) continue;
    g.runs->tick(Clock::now(), finished);
    deliver(finished);
  }
}

void note_written(const std::string& path, files::WrittenFile kind) { note_written_file(path, kind); }

std::string hello_line(const std::string& game) {
  std::string line = "{\"stream\":\"vorane-text\",\"version\":1,\"game\":";
  append_json_utf8(line, game);
  return line + "}";
}

// gcopy's placement of its source on its destination: (x − left, y − top) of the source
// rectangle (the whole plane without one); none when the rectangle mirrors or flips.
std::optional<ScreenOffset> copy_offset(vm::Args args) {
  const std::int32_t x = args.i(1), y = args.i(2);
  const std::uint32_t rect_address = args.u(4);
  if (!rect_address) return ScreenOffset{x, y};
  graphics::Rect rect;
  if (!vm::read_bytes(rect_address, &rect, sizeof rect) || rect.right < rect.left || rect.bottom < rect.top)
    return std::nullopt;
  return ScreenOffset{static_cast<std::int32_t>(std::int64_t{x} - rect.left), static_cast<std::int32_t>(std::int64_t{y} - rect.top)};
}

void note_copy(std::int32_t source, std::int32_t destination, std::optional<ScreenOffset> offset) {
  if (!g.watching.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(g.mutex);
  g.reach.copied(source, destination, offset);
}

}  // namespace

bool start(const RunServices& services) {
  g.game_name = services.game_name;
  g.screenshot_dir = services.screenshot_dir;
  g.manifest = std::make_unique<SaveManifest>(services.game_dir);
  if (!services.config_file.empty()) {
    std::error_code error;
    if (std::filesystem::is_regular_file(services.config_file, error)) g.manifest->note(SaveKind::settings, services.config_file);
  }
  files::set_written_file_hook(note_written);
  if (!services.text_stream.empty()) {
    std::string error;
    g.output = TextStreamOutput::open(services.text_stream, hello_line(services.game_name), &error);
    if (!g.output) {
      std::fprintf(stderr, "vorane: cannot start the text stream: %s\n", error.c_str());
      files::set_written_file_hook(nullptr);
      g.manifest.reset();
      return false;
    }
  }
  if (services.speak) g.speaker = std::make_unique<Speaker>();
  if (g.output || g.speaker) {
    {
      std::lock_guard lock(g.mutex);
      g.runs.emplace(kQuietLine);
      g.reach = {};
    }
    g.ticker_stop = false;
    g.ticker = std::thread(run_ticker);
    g.watching = true;
    text::set_draw_observer(on_drawn);
  }
  return true;
}

void stop() {
  text::set_draw_observer(nullptr);
  g.watching = false;
  if (g.ticker.joinable()) {
    {
      std::lock_guard lock(g.ticker_mutex);
      g.ticker_stop = true;
    }
    g.ticker_wake.notify_all();
    g.ticker.join();
  }
  {
    std::vector<TextLine> finished;
    std::lock_guard lock(g.mutex);
    if (g.runs) g.runs->finish_all(finished);
    deliver(finished);
    g.runs.reset();
  }
  // Outside the lock: closing waits for the writer.
  if (g.output) g.dropped_before += g.output->dropped();
  g.output.reset();
  g.speaker.reset();
  files::set_written_file_hook(nullptr);
  g.manifest.reset();
  wait_for_screenshots();
}

bool watching_text() { return g.watching.load(std::memory_order_relaxed); }

std::uint32_t bi_gcopy(vm::Args args) {
  const std::uint32_t result = graphics::bi_gcopy(args);
  if (result) note_copy(args.i(3), args.i(0), copy_offset(args));
  return result;
}

std::uint32_t bi_gblit(vm::Args args) {
  const std::uint32_t result = graphics::bi_gblit(args);
  if (result) note_copy(args.i(2), args.i(0), std::nullopt);
  return result;
}

std::uint32_t bi_gblita(vm::Args args) {
  const std::uint32_t result = graphics::bi_gblita(args);
  if (result) note_copy(args.i(2), args.i(0), std::nullopt);
  return result;
}

std::uint32_t bi_sp_set(vm::Args args) {
  const std::uint32_t result = sprites::bi_sp_set(args);
  if (result && watching_text()) {
    std::lock_guard lock(g.mutex);
    g.reach.sprite_plane(args.i(4));
  }
  return result;
}

std::uint32_t bi_sp_draw(vm::Args args) {
  const std::uint32_t result = sprites::bi_sp_draw(args);
  if (result && watching_text()) {
    std::lock_guard lock(g.mutex);
    g.reach.sprites_drawn(graphics::active_page());
  }
  return result;
}

std::uint32_t bi_update(vm::Args args) {
  const std::uint32_t result = display::bi_update(args);
  if (watching_text()) {
    std::vector<TextLine> finished;
    std::lock_guard lock(g.mutex);
    if (g.runs) {
      g.runs->presented(g.reach.presented(graphics::view_page()), Clock::now(), finished);
      deliver(finished);
    }
  }
  return result;
}

void note_written_file(const std::string& path, files::WrittenFile kind) {
  if (!g.manifest) return;
  const SaveKind k = kind == files::WrittenFile::system_file ? SaveKind::system_file
                     : kind == files::WrittenFile::ini       ? SaveKind::ini
                                                             : SaveKind::stream;
  g.manifest->note(k, path);
}

void take_screenshot() {
  std::vector<std::uint8_t> copy;
  int pitch = 0, width = 0, height = 0;
  {
    std::lock_guard lock(display::display_lock());
    const std::uint8_t* texels = display::texels();
    if (!texels) return;
    width = display::options().logical.width;
    height = display::options().logical.height;
    pitch = display::texel_pitch();
    copy.assign(texels, texels + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
  }
  save_screenshot_async(std::move(copy), pitch, width, height, screenshot_folder(g.screenshot_dir),
                        screenshot_name(g.game_name, std::chrono::system_clock::now()));
}

std::uint64_t lines_dropped() { return g.dropped_before.load() + (g.output ? g.output->dropped() : 0); }

}  // namespace vorane::player
