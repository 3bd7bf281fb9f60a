// Music and CD audio in a headless run, in a game folder with both layers on: a MIDI piece
// (a quarter-second chord) plays, pauses in nests, loops and ends on its own; a refused file
// leaves nothing loaded; the disc in cdda/ (track 1 of 2.2 s, no track 2, track 3 of 1.2 s)
// has its lengths, plays with a fade-in, pauses, goes on over the data track and ends; a
// fade-out stops it; the door takes the disc away and gives it back.
#include "vorane.h"
int a, b;
int main() {
  a = midi_load("tune.mid");
  b = midi_load("vorane.h");
  log_out("load %d, a file that is no MIDI %d, play then %d", a, b, midi_play(0));
  log_out("load %d, volume %d", midi_load("tune.mid"), midi_getvol());
  midi_setvol(150);
  log_out("volume clamps to %d", midi_getvol());
  a = midi_repeat(1);
  b = midi_play(0);
  log_out("repeat %d, play %d, playing %d", a, b, midi_isplay());
  midi_pause();
  midi_pause();
  midi_replay();
  log_out("after two pauses and one replay: playing %d, position %d", midi_isplay(), midi_getpos());
  midi_replay();
  log_out("after the second: playing %d", midi_isplay());
  sleep(600);
  log_out("looping: playing %d, position within the piece %d", midi_isplay(), midi_getpos() < 250);
  midi_stop(0);
  midi_replay();
  log_out("stopped, a replay leaves it so: playing %d", midi_isplay());
  midi_repeat(0);
  midi_play(0);
  while (midi_isplay()) sleep(10);
  log_out("the piece ended by itself");
  a = midi_free();
  log_out("free %d, play %d", a, midi_play(0));

  log_out("tracks %d %d %d, disc %d", cd_getlen(1), cd_getlen(2), cd_getlen(3), cd_getlen(0));
  log_out("play track 0 %d, the data track %d, track 4 %d", cd_play(0, 0), cd_play(2, 0), cd_play(4, 0));
  log_out("repeat mode was %d", cd_repeat(2));
  a = cd_play(1, 320);
  log_out("play with a fade-in %d, playing %d", a, cd_isplay());
  cd_pause();
  cd_pause();
  cd_replay();
  log_out("after two pauses and one replay: playing %d", cd_isplay());
  cd_replay();
  log_out("after the second: playing %d", cd_isplay());
  while (cd_isplay()) sleep(10);
  log_out("the disc ended after the last track");
  a = cd_play(3, 0);
  b = cd_stop(320);
  log_out("play %d, stop with a fade-out %d, still playing %d", a, b, cd_isplay());
  while (cd_isplay()) sleep(10);
  log_out("faded out");
  a = cd_eject();
  b = cd_getlen(0);
  log_out("eject %d: disc %d, play %d", a, b, cd_play(1, 0));
  a = cd_eject();
  log_out("close %d: disc %d", a, cd_getlen(0));
  return 0;
}
