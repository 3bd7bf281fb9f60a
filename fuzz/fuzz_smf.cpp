// The MIDI scanner over arbitrary bytes: a file it takes scans again to itself (its plain form is
// a fixed point, length and all), and then plays a few blocks on the synthesizer, looping, so
// that nothing the scanner lets through can stall or break the player. Seeds (corpus/smf): a
// format-0 piece, a format-1 piece with a tempo track and running status, and the same wrapped
// in RIFF RMID, written by tests/music/midi_fixture.h's builder.
#include <memory>

#include "fuzz_input.h"
#include "music/music.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  const std::optional<music::MidiFile> file = music::scan_midi({data, size});
  if (!file) return 0;
  const std::optional<music::MidiFile> again = music::scan_midi(file->image);
  fuzzing::check(again && again->image == file->image && again->length_us == file->length_us);
  static audio::Mixer mixer;
  static std::unique_ptr<music::MidiPlayer> player = [] {
    music::MidiPlayer::StartFailure failure{};
    return music::MidiPlayer::create(mixer, music::kDefaultSoundFont, &failure);
  }();
  if (!player) return 0;
  player->load(*file);
  player->set_repeat(true);
  player->play();
  audio::OfflineOut out(mixer);
  out.render(4 * 1024);
  player->unload();
  return 0;
}
