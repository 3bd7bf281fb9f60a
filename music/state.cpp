// The players of a run: started and stopped with the devices, paused by the background switch.
#include "music/state.h"

#include "platform/platform.h"

namespace vorane::music {

namespace detail {
State g_state;
}  // namespace detail

using detail::g_state;

void configure(const Options& options) { g_state.options = options; }

// Any running player is dropped first, so a call with on false only stops the music and a restart
// never leaves two players alive.
void start_music(bool on) {
  g_state.midi.reset();
  if (!on) return;
  // Both arms yield a temporary string, which the const reference keeps alive to the end of the
  // function.
  const std::string& soundfont = g_state.options.soundfont.empty() ? std::string(kDefaultSoundFont) : g_state.options.soundfont;
  MidiPlayer::StartFailure failure = MidiPlayer::StartFailure::none;
  g_state.midi = MidiPlayer::create(audio::mixer(), soundfont, &failure);
  if (g_state.midi) return;
  // A failure left at none, or any value other than soundfont or player, is reported as the
  // synthesizer failing.
  const platform::SystemMessage message = failure == MidiPlayer::StartFailure::soundfont ? platform::SystemMessage::music_soundfont_failed
                                          : failure == MidiPlayer::StartFailure::player  ? platform::SystemMessage::music_player_failed
                                                                                         : platform::SystemMessage::music_synth_failed;
  platform::report_text(1, platform::system_message(message));
}

void stop_music() { g_state.midi.reset(); }

void start_cd(bool on, const std::string& game_dir, void (*post_event)()) {
  // As with the MIDI player, the old CD player goes before a new one is made from the configured
  // root and this game's folder.
  g_state.cd.reset();
  if (!on) return;
  g_state.cd = std::make_unique<CdPlayer>(audio::mixer(), find_disc_folder(g_state.options.cd_root, game_dir), post_event);
}

void stop_cd() { g_state.cd.reset(); }

// Each of these calls does nothing while its player is off or failed to start.
void pause_music() {
  if (g_state.midi) g_state.midi->pause();
}
void resume_music() {
  if (g_state.midi) g_state.midi->replay();
}
void pause_cd() {
  if (g_state.cd) g_state.cd->pause();
}
void resume_cd() {
  if (g_state.cd) g_state.cd->replay();
}
void serve_cd_events() {
  if (g_state.cd) g_state.cd->serve_events();
}

}  // namespace vorane::music
