// Step 2: an image file. Draw a small picture in plane 1, save it as picture.png, load the
// file into plane 2 and copy it onto the page three times.
#include "vorane.h"

struct RECT whole;  // a rectangle: left, top, right, bottom (right and bottom exclusive)

int main() {
  int i;
  galloc(1, 64, 64, 24);                        // a 64 x 64 plane of 24 bits per pixel
  gfill(1, 0, 0, 64, 64, 0xFFF0E0A0);           // pale yellow
  gline(1, 0, 0, 63, 63, 0xFF802020);           // a red cross
  gline(1, 63, 0, 0, 63, 0xFF802020);
  log_out("saved %d", gsave("picture.png", 1, 0));  // 0: the whole plane

  log_out("loaded %d", gload(2, "picture.png"));
  whole.right = 64;
  whole.bottom = 64;
  gfill(0, 0, 0, 1280, 720, 0xFF1C2438);
  for (i = 0; i < 3; i++)
    gcopy(0, 400 + i * 200, 300, 2, &whole, 0);  // 0: no blend record, a plain copy
  update(0);
  log_out("centre of the second copy %06x", getpixel(0, 632, 332));
  log_out("between the copies %06x", getpixel(0, 500, 332));
  sleep(2000);
  return 0;
}
