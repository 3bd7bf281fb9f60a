// Sprites from a script: a background and a sprite on the page, a move redrawn by sp_draw
// with the changed rectangle reported, a hit area following the sprite, a link refused as a
// cycle, and a reset that clears the sprite and its child from the page.
#include "vorane.h"
int out[4];
void draw(char *what) {
  int result;
  result = sp_draw(-1, out);
  log_out("%s: %d, changed %d %d %d %d", what, result, out[0], out[1], out[2], out[3]);
}
int main() {
  int *s1;
  int *s2;
  int *e;
  galloc(1, 1280, 720, 24);
  gfill(1, 0, 0, 1280, 720, 0xFF203040);
  galloc(2, 32, 32, 24);
  gfill(2, 0, 0, 32, 32, 0xFFFF0000);
  log_out("previous background %d", sp_setbg(1));
  sp_flag(0);
  s1 = sp_set(0, 2, 100, 50, 2, 0, 0);
  draw("first");
  log_out("at (110, 60) %x, at (210, 60) %x", getpixel(0, 110, 60), getpixel(0, 210, 60));
  s1[4] = 200;
  s1[0] = s1[0] | 0x10000;
  draw("moved");
  log_out("at (110, 60) %x, at (210, 60) %x", getpixel(0, 110, 60), getpixel(0, 210, 60));
  draw("unchanged");
  e = hit_set(3, 1, s1, 0, 77);
  log_out("hit at (205, 55): %d", hit_point(205, 55, 8) == e);
  log_out("hit at (100, 55): %d", hit_point(100, 55, 8));
  log_out("value %d", e[7]);
  s2 = sp_set(0, 2, 40, 0, 2, 0, 0);
  log_out("link %d", sp_link(s1, s2));
  log_out("back %d", sp_link(s2, s1));
  s2[0] = s2[0] | 0x10000;
  draw("child");
  log_out("at (245, 60) %x", getpixel(0, 245, 60));
  log_out("reset %d", sp_reset(s1));
  log_out("entry free %d", e[8] == 0);
  draw("reset");
  log_out("at (210, 60) %x, at (245, 60) %x", getpixel(0, 210, 60), getpixel(0, 245, 60));
  return 0;
}
