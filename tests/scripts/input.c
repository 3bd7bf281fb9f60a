// Input without a window: nothing is held, there are no joysticks, and the cursor is a
// virtual one that cur_setpos moves and cur_clip confines (right and bottom exclusive).
#include "vorane.h"
char keys[256];
int rec[4];
int rect[4];
void point(char *what) {
  getpoint(rec);
  log_out("%s: %d %d %d %x", what, rec[0], rec[1], rec[2], rec[3]);
}
int main() {
  int i;
  int held = 0;
  log_out("getkey %d", getkey(keys));
  for (i = 0; i < 256; i++) held = held + keys[i];
  log_out("held %d", held);
  log_out("getmouse %d: %d %d %d %d", getmouse(rec), rec[0], rec[1], rec[2], rec[3]);
  log_out("getjoy %d", getjoy(0, rec));
  point("start");
  cur_setpos(300, 200);
  point("set");
  rect[0] = 100;
  rect[1] = 50;
  rect[2] = 200;
  rect[3] = 150;
  log_out("cur_clip %d", cur_clip(rect));
  point("clipped");
  cur_setpos(0, 0);
  point("set inside the clip");
  cur_clip(0);
  cur_setpos(-5, 900);
  point("freed");
  log_out("cur_set %d %d %d", cur_set(2), cur_set(0), cur_set(1));
  log_out("bad record %d %d", getkey(16), getpoint(16));
  return 0;
}
