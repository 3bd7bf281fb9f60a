// The player behind the media_ built-ins, on the window thread: one file at a time, the
// playing flag, the pause count (never below 0; a pause and its replay from the background
// switch nest with the script's own), the repeat flag, the video rectangle and the volume
// level, which play applies again (a replay after stop is never silent).
#include "media/state.h"
#include "platform/platform.h"

namespace vorane::media {

detail::State detail::g_state;

namespace {

// Every function below reads and writes this one process-wide state through this alias.
detail::State& media = detail::g_state;

// The end of the file, noticed by the player's thread, clears the playing flag.
void settle() {
  // Player::ended is raised by the player's own thread, so callers that test or change pausing run
  // this first; otherwise a file that finished would still count as playing.
  if (media.player && media.playing && media.player->ended()) media.playing = false;
}

// Does nothing without a file, a video stream or a screen. Otherwise it works out the picture's
// place and has the player convert its pictures to that size, which makes the current picture be
// converted again.
void place() {
  if (!media.player || !media.player->has_video() || !media.options.screen) return;
  const Screen& screen = *media.options.screen;
  const Area presentation = screen.presentation ? screen.presentation() : Area{};
  // A null rectangle makes place_picture return the presentation area whole.
  media.where = place_picture(media.whole_screen ? nullptr : media.rect, presentation, media.options.logical_width,
                              media.options.logical_height);
  media.player->set_picture_size(media.where.width, media.where.height);
}

}  // namespace

void start_media(MediaOptions options) {
  // Any previous file and options go first, so a restart never keeps an old player.
  stop_media();
  media.options = std::move(options);
  media.started = true;
  media.repeat = false;
  media.whole_screen = true;
  // Level 0 is what volume_level gives for volume 100, since 5000·log10(1) = 0.
  media.level = 0;
}

void stop_media() {
  media_close();
  media.options = {};
  media.started = false;
}

std::uint32_t media_open(std::string_view script_path) {
  // The current file closes even when the open then fails, so a failed open leaves no file at all.
  media_close();
  if (!media.started) return 0;
  const std::optional<Screen>& screen = media.options.screen;
  if (screen && screen->minimised && screen->minimised()) return 0;
  const std::optional<std::string> host = platform::map_script_path(script_path);
  // An unmapped script path and a file that will not open both end in the same report and 0.
  std::unique_ptr<MediaFile> file = host ? MediaFile::open(*host, media.options.decode_threads, nullptr) : nullptr;
  if (!file) {
    platform::report_text(1, platform::system_message(platform::SystemMessage::media_open_failed));
    return 0;
  }
  PlayerHooks hooks;
  hooks.open_voice = media.options.open_voice;
  if (screen) hooks.picture_ready = screen->wake;
  hooks.decode_threads = media.options.decode_threads;
  media.player = std::make_unique<Player>(std::move(file), std::move(hooks));
  // The stored repeat flag and volume carry over to each newly opened file.
  media.player->set_repeat(media.repeat);
  media.player->set_gain(audio::level_gain(media.level));
  place();
  return 1;
}

std::uint32_t media_close() {
  if (media.player) {
    // The player's destructor joins its thread, so the window must not be hidden before the player
    // is gone.
    media.player->stop();
    media.player.reset();
    if (media.options.screen && media.options.screen->hide) media.options.screen->hide();
  }
  media.playing = false;
  media.pause_count = 0;
  media.where = {};
  return 1;
}

std::uint32_t media_play() {
  if (!media.player) return 0;
  media.player->set_gain(audio::level_gain(media.level));
  media.player->play();
  media.playing = true;
  // Player::play also clears the player's paused flag, so pauses counted before it would no longer
  // match.
  media.pause_count = 0;
  return 1;
}

std::uint32_t media_stop() {
  if (!media.player) return 0;
  media.player->stop();
  media.playing = false;
  return 1;
}

std::uint32_t media_pause() {
  if (!media.player) return 0;
  settle();
  // Only the first pause of a nest pauses the player. The count still rises when nothing plays,
  // but the call then answers 0: pause, pause gives 2; one replay leaves 1 and stays paused; the
  // next resumes.
  if (++media.pause_count == 1 && media.playing) media.player->set_paused(true);
  return media.playing ? 1 : 0;
}

std::uint32_t media_replay() {
  if (!media.player) return 0;
  settle();
  // A replay with the count already at 0 changes nothing, which keeps the count from going
  // negative.
  if (media.pause_count > 0 && --media.pause_count == 0 && media.playing) media.player->set_paused(false);
  return 1;
}

std::uint32_t media_isplay() {
  settle();
  return media.playing ? 1 : 0;
}

std::uint32_t media_repeat(bool repeat) {
  media.repeat = repeat;
  if (media.player) media.player->set_repeat(repeat);
  return 1;
}

std::uint32_t media_size(const std::int32_t* rect) {
  media.whole_screen = rect == nullptr;
  // place_picture reads the four values as left, top, right and bottom.
  if (rect) std::copy(rect, rect + 4, media.rect);
  place();
  return 1;
}

std::uint32_t media_setvol(std::int32_t volume) {
  // A volume of 0 or less is silent, and anything above 100 is full level. For example, 50 gives
  // 5000·log10(0.5), about −1505.
  media.level = volume_level(volume);
  if (media.player) media.player->set_gain(audio::level_gain(media.level));
  return 1;
}

int media_pause_count() { return media.player ? media.pause_count : 0; }

void screen_changed() { place(); }

void show_picture() {
  if (!media.player || !media.options.screen || !media.options.screen->show) return;
  const Screen& screen = *media.options.screen;
  // The screen draws while the player's picture lock is held. Before the first picture has been
  // converted, nothing is drawn.
  media.player->take_picture([&](const Picture& picture) { screen.show(picture, media.where); });
}

void pause_for_background() {
  // The background pause uses the same count as the script's own pauses, so the two nest with each
  // other.
  if (media.player) media_pause();
}

void resume_from_background() {
  if (media.player) media_replay();
}

}  // namespace vorane::media
