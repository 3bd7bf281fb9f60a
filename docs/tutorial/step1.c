// Step 1: paint the screen. Plane 0 is the page the window shows; update presents it.
#include "vorane.h"

int main() {
  gfill(0, 0, 0, 1280, 720, 0xFF1C2438);   // the whole page, dark blue (0xAARRGGBB)
  gfill(0, 440, 200, 400, 320, 0xFFC05050); // a red panel in the middle
  update(0);                                // show the page
  log_out("corner %06x, panel %06x", getpixel(0, 10, 10), getpixel(0, 640, 360));
  sleep(2000);                              // look at it for two seconds
  return 0;
}
