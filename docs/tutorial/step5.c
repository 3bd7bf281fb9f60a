// Step 5: input. getkey copies the state of 256 keys (bit 7 set: held down); getpoint reads
// the cursor and the clicks since the last call. Wait at most five seconds for either.
#include "vorane.h"

#define KEY_DOWN 0x80
#define CLICKED 0x10000  // button 1 was pressed since the last getpoint

char keys[256];
struct POINTSTATE point;

int key_held() {  // the number of a held key, or -1
  int i;
  getkey(keys);
  for (i = 0; i < 256; i++)
    if (keys[i] & KEY_DOWN) return i;
  return -1;
}

int main() {
  int waited, key;
  gfill(0, 0, 0, 1280, 720, 0xFF1C2438);
  gtext(0, 100, 100, 255, "Press a key or click");
  update(0);
  getpoint(&point);  // forget clicks made before now
  for (waited = 0; waited < 5000; waited += 20) {
    key = key_held();
    if (key >= 0) {
      log_out("key %d", key);
      break;
    }
    getpoint(&point);
    if (point.flags & CLICKED) {
      log_out("click at %d, %d", point.x, point.y);
      break;
    }
    sleep(20);
  }
  if (waited >= 5000) log_out("no key and no click in five seconds");
  return 0;
}
