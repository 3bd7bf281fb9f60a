// Sounds in a headless run: a static WAV and a streamed Ogg play into the null sink and end on
// their own; pauses nest; volume, pan, length and rate read back; the Ogg file's comment.
#include "vorane.h"
char text[256];
int main() {
  log_out("load %d %d", snd_load(0, "beep.wav"), snd_loads(1, "voice.ogg"));
  log_out("length %d %d, rate %d", snd_getlen(0), snd_getlen(1), snd_getfreq(0));
  snd_setvol(0, 50);
  snd_setpan(0, 50);
  log_out("volume %d, pan %d", snd_getvol(0), snd_getpan(0));
  log_out("comment %d [%s]", snd_gettext(1, text), text);
  log_out("wav comment %d [%s]", snd_gettext(0, text), text);
  log_out("play %d %d", snd_play(0, 0), snd_play(1, 0));
  snd_pause(0);
  snd_pause(0);
  snd_replay(0);
  log_out("after two pauses and one replay: playing %d", snd_isplay(0));
  snd_replay(0);
  log_out("after the second replay: playing %d", snd_isplay(0));
  log_out("position while playing is never negative: %d", snd_getpos(1) >= 0);
  while (snd_isplay(0) || snd_isplay(1)) sleep(10);
  log_out("both ended by themselves");
  log_out("free %d", snd_free(-1));
  log_out("an empty slot plays %d", snd_play(1, 0));
  return 0;
}
