// Step 3: text. A font slot holds a definition (struct FONTDEF); gtext draws with the slot
// the thread has selected (slot 0 unless font_use says otherwise).
#include "vorane.h"

#define BACKGROUND 0x1C2438

struct FONTDEF font;

int lit(int left, int top, int right, int bottom) {  // 1 when a pixel of the area is not background
  int x, y;
  for (y = top; y < bottom; y++)
    for (x = left; x < right; x++)
      if (getpixel(0, x, y) != BACKGROUND) return 1;
  return 0;
}

int main() {
  gfill(0, 0, 0, 1280, 720, 0xFF1C2438);
  font_get(0, &font);     // start from slot 0's definition
  font.height = 48;       // 48-pixel characters
  font.style = 16;        // antialiased
  font_set(0, &font);
  // Text colours are display palette entries: 255 is white.
  log_out("drawn %d", gtext(0, 100, 100, 255, "Hello, Vorane!"));
  gtextf(0, 100, 200, 255, "%d + %d = %d", 2, 3, 2 + 3);
  update(0);
  log_out("text on the first line: %d, right of it: %d", lit(100, 100, 400, 160), lit(800, 100, 1100, 160));
  sleep(2000);
  return 0;
}
