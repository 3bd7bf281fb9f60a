// Step 6: sound. Write a short beep as a WAV file (a 44-byte header and 8-bit samples),
// load it into sound slot 0, play it and wait until it has finished.
#include "vorane.h"

#define RATE 22050
#define SAMPLES 5512  // a quarter of a second

char wav[44 + SAMPLES];

int put(int offset, int value, int bytes) {  // a little-endian number into the header
  int i;
  for (i = 0; i < bytes; i++) wav[offset + i] = value >> (8 * i);
  return 0;
}

int make_beep(char *name) {
  int i, file;
  memcpy(wav, "RIFF", 4);
  put(4, 36 + SAMPLES, 4);
  memcpy(wav + 8, "WAVEfmt ", 8);
  put(16, 16, 4);      // the size of the format block
  put(20, 1, 2);       // plain PCM
  put(22, 1, 2);       // one channel
  put(24, RATE, 4);    // samples a second
  put(28, RATE, 4);    // bytes a second
  put(32, 1, 2);       // bytes a sample
  put(34, 8, 2);       // bits a sample
  memcpy(wav + 36, "data", 4);
  put(40, SAMPLES, 4);
  for (i = 0; i < SAMPLES; i++)  // a 441 Hz square wave: 25 samples high, 25 low
    wav[44 + i] = (i / 25) % 2 ? 0xA0 : 0x60;
  file = fopen(name, "wb");
  fwrite(wav, 1, 44 + SAMPLES, file);
  fclose(file);
  return 0;
}

int main() {
  make_beep("beep.wav");
  log_out("loaded %d", snd_load(0, "beep.wav"));
  log_out("%d ms long", snd_getlen(0));
  snd_setvol(0, 80);         // volume 0..100
  snd_play(0, 0);            // 0: play once, non-zero: loop
  while (snd_isplay(0)) sleep(10);
  log_out("the beep has ended");
  snd_free(0);
  return 0;
}
