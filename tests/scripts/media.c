// Video in a headless run: without a file every player built-in but size and volume answers 0;
// a missing file is reported; a file cues, plays to its end by itself, pauses nest; a repeated
// file plays on until stopped; a sound-only file plays and ends; close leaves nothing to play.
// Arguments are evaluated in no fixed order: each call that must come first is its own statement.
#include "vorane.h"
int rect[4] = {10, 20, 330, 260};
int main() {
  int r;
  log_out("without a file: play %d stop %d pause %d replay %d playing %d", media_play(), media_stop(), media_pause(),
          media_replay(), media_isplay());
  log_out("size %d %d, volume %d, repeat %d", media_size(rect), media_size(0), media_setvol(50), media_repeat(0));
  log_out("missing %d", media_open("missing.mpg"));
  r = media_open("clip.mpg");
  log_out("open %d, playing before play %d", r, media_isplay());
  r = media_play();
  log_out("play %d, playing %d", r, media_isplay());
  media_pause();
  media_pause();
  media_replay();
  log_out("paused twice, replayed once: playing %d", media_isplay());
  media_replay();
  while (media_isplay()) sleep(10);
  log_out("ended by itself");
  r = media_repeat(1);
  log_out("repeat %d, play %d", r, media_play());
  r = media_stop();
  log_out("stop %d, playing %d", r, media_isplay());
  media_repeat(0);
  r = media_open("beep.wav");
  log_out("sound only: open %d, play %d", r, media_play());
  while (media_isplay()) sleep(10);
  log_out("ended by itself");
  r = media_close();
  log_out("close %d, play %d", r, media_play());
  return 0;
}
