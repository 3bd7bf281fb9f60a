// The image effects as a script sees them: results of the filters, a few pixels they move or
// recolour, and an effect object's record and grid.
#include "vorane.h"

int rect[4];
int info[3];

// Arguments are evaluated last first, so each call whose effect is printed comes first.
int main() {
  int record, grid, result;
  galloc(1, 320, 240, 32);
  galloc(2, 64, 64, 32);
  gfill(2, 0, 0, 64, 64, 0xFF102030);
  gfill(2, 0, 0, 1, 64, 0xFFFF0000);

  // A cyclic shift by one: the red left column reaches the right edge.
  result = scroll(2, 0, 1, 0);
  log_out("scroll %d: left %06x right %06x", result, getpixel(2, 0, 5), getpixel(2, 63, 5));
  log_out("scroll by the width %d", scroll(2, 0, 64, 0));
  // Black to white: red (76, 76, 76), the rest 0x102030 becomes grey 0x1d.
  result = monotone(2, 0, 0, 0xFFFFFF);
  log_out("monotone %d: %06x %06x", result, getpixel(2, 63, 0), getpixel(2, 0, 0));
  rect[0] = 0; rect[1] = 0; rect[2] = 64; rect[3] = 1;
  log_out("noise 0: %d, fire on one row: %d", noise(2, 0, 0), fire(2, rect));
  rect[3] = 2;
  log_out("fire on two rows: %d", fire(2, rect));
  log_out("blur %d, gradation %d, mosaic %d", blur(1, 0, 0, 2, 0, 3), gradation(1, 100, 0, 2, 0), mosaic(1, 200, 0, 2, 0, 8, 8));
  log_out("smooth %d, rotate %d, tiled %d, freemap %d", smooth(1, 0, 2, 0, -1), rotate(1, 0, 2, 0, 256, -1),
          tiled(1, 0, 2, 0, 100, 0x18000), freemap(1, 0, 2, 0, -1));
  log_out("slice %d", slice(1, 0, 40));

  record = ef_init(0, 1, 0, 2, 0);
  log_out("ef_init %s, ef_info %d", record ? "made an object" : "failed", ef_info(0, info));
  grid = info[2];
  log_out("columns %d rows %d, record: planes %d %d, source %d x %d", info[0], info[1], *(int*)record,
          *(int*)(record + 4), *(int*)(record + 24), *(int*)(record + 28));
  log_out("rotate %d land %d ball %d whirl %d raster %d", ef_rotate(0, 32, 32, 0x10000, 100), ef_land(0, 100, 10, 200),
          ef_ball(0, 100, 10, 20), ef_whirl(0, 3), ef_raster(0, 5, 40, 8));
  log_out("blob %d water %d copy %d", ef_blob(0, 100, 100, 30, 200), ef_water(0), ef_copy(0));
  log_out("grid is the record's: %d", grid == *(int*)(record + 40));
  result = ef_free(0);
  log_out("free %d, copy after free %d, slot 8 %d", result, ef_copy(0), ef_init(8, 1, 0, 2, 0));
  return 0;
}
