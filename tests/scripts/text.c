// Fonts as a script sees them: the slots' starting definition, each thread's own selection
// (a new thread draws with slot 0), gtext's results and pixels on an 8-bit plane.
#include "vorane.h"

char definition[48];
int drawn = -1;

int draw_in_thread(int n) {
  drawn = gtext(1, 0, 0, 0xFF, "\x82\xa0");
  return 0;
}

int main() {
  int lit, result;
  galloc(1, 64, 32, 8);
  font_get(0, definition);
  log_out("slot 0: face %s, height %d", (definition[0] & 0xFF) == 0x82 ? "MS Gothic" : "other", *(int*)(definition + 32));

  // Slot 1 asks for a font no height can make; this thread selects it.
  *(int*)(definition + 32) = 0x7FFFFFFF;
  *(int*)(definition + 40) = 16;
  font_set(1, definition);
  font_use(1);
  result = gtext(1, 0, 0, 0xFF, "A");
  log_out("slot 1 gtext: %d", result);
  thd_begin(draw_in_thread, 0, 0, 0);
  while (drawn < 0) sleep(1);
  log_out("a new thread draws with slot 0: %d", drawn);

  // Antialiased slot 2 at height 16: a grey-level mask on the 8-bit plane.
  *(int*)(definition + 32) = 16;
  font_set(2, definition);
  font_use(2);
  result = gtext(1, 0, 0, 0xFF, "\x81\xa1");
  // getpixel gives the palette colour of the coverage: entry 255 (white) in the middle of the square.
  lit = getpixel(1, 8, 8) == 0xFFFFFF;
  log_out("antialiased square: %d, middle fully covered: %d, corner clear: %d", result, lit, getpixel(1, 0, 15) == 0);
  result = gtext(1, 64, 0, 0xFF, "A");
  log_out("antialiased text right of the plane: %d", result);
  log_out("empty antialiased text: %d, null string: %d", gtext(1, 0, 0, 0xFF, ""), gtext(1, 0, 0, 0xFF, 0));
  return 0;
}
