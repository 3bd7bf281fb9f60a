// Step 4: sprites. A sprite shows a rectangle of a plane at a place on the page; sp_draw
// brings the page up to date after sprites change, and update shows it.
#include "vorane.h"

struct SPRITE *ball;

int main() {
  int frame;
  galloc(1, 1280, 720, 24);                  // the background every frame starts from
  gfill(1, 0, 0, 1280, 720, 0xFF1C2438);
  sp_setbg(1);
  galloc(2, 32, 32, 24);                     // the sprite's picture: a green square
  gfill(2, 0, 0, 32, 32, 0xFF40C060);
  ball = sp_set(0, 2, 0, 344, 2, 0, 0);      // layer 0, shown (2), at (0, 344), plane 2
  for (frame = 0; frame < 60; frame++) {
    ball->x = frame * 20;                    // move it 20 pixels to the right
    ball->flags = ball->flags | 1;           // draw it again at the next sp_draw
    sp_draw(-1, 0);                          // -1: every layer
    update(0);
    sleep(16);                               // about 60 frames a second
  }
  log_out("the ball is at x %d", ball->x);
  log_out("under it %06x, where it started %06x", getpixel(0, ball->x + 16, 360), getpixel(0, 16, 360));
  return 0;
}
