// The system built-ins from a script: a text-mode stream written and read back raw and
// translated, save data bound to a block and written back, a search, INI values and name
// lists, a regular expression with its region, counters on the script clock, the system
// variables of a headless run and a headless message box answering its default button.
#include "vorane.h"
char line[64];
char list[64];
int save[4];
char find[320];
int main() {
  int f;
  int n;
  int r;
  int region;
  int *record;
  int *begin;
  int *end;
  int answer;
  int *words;
  f = fopen("stream.txt", "w");
  fputs("one\ntwo\n", f);
  n = ftell(f);
  log_out("text written: %d bytes on disk", n);
  fclose(f);
  f = fopen("stream.txt", "rb");
  n = fread(line, 1, 64, f);
  log_out("raw read: %d bytes, CR at 3: %d", n, line[3] == 13);
  fclose(f);
  f = fopen("stream.txt", "r");
  fgets(line, 64, f);
  n = ftell(f);
  log_out("first line [%s] ends at raw %d", line, n);
  r = fseek(f, -1, 0);
  n = ftell(f);
  log_out("bad seek %d keeps %d", r != 0, n);
  fgets(line, 64, f);
  log_out("second line [%s]", line);
  log_out("at the end: %d", fgets(line, 64, f));
  fclose(f);
  log_out("closed twice: %d", fclose(f));

  // The save of the last run, written when it ended.
  file_delete("save.dat");
  save[0] = 1234;
  log_out("sysfile absent: %d", sysfile("save.dat", save, 16));
  dir_create("elsewhere");
  dir_setcur("elsewhere");
  log_out("sysio write: %d", sysio(1));
  dir_setcur("..");
  save[0] = 0;
  n = sysio(0);
  log_out("sysio read back: %d, value %d", n, save[0]);
  log_out("nothing in the other folder: %d", file_check("elsewhere\\save.dat"));
  dir_delete("elsewhere");

  r = find_first("STREAM.*", find);
  words = find;
  log_out("find: %s, size %d, attributes %x", find + 44, words[8], words[0]);
  log_out("no more: %d, closed %d", find_next(r, find), find_close(r));

  ini_seti("Game", "Level", 7, ".\\test.ini");
  ini_sets("Game", "Name", "Kei", ".\\test.ini");
  ini_sets("Other", "Key", "x", ".\\test.ini");
  n = ini_geti("Game", "Level", -1, ".\\test.ini");
  log_out("level %d", n);
  n = ini_gets("Game", 0, "", list, 64, ".\\test.ini");
  log_out("keys: %d bytes, [%s] [%s]", n, list, list + 6);
  ini_sets("Game", "Level", 0, ".\\test.ini");
  n = ini_geti("Game", "Level", -1, ".\\test.ini");
  log_out("deleted level %d", n);
  ini_sets("Other", 0, 0, ".\\test.ini");
  n = ini_gets(0, 0, "", list, 64, ".\\test.ini");
  log_out("sections: %d bytes, [%s]", n, list);

  r = reg_new("(\\d+)-(\\d+)");
  region = match_new();
  n = reg_search(r, "tel 03-1234", 11, 0, 11, region);
  record = region;
  begin = record[2];
  end = record[3];
  log_out("search %d, registers %d, group 2 at %d..%d", n, record[1], begin[2], end[2]);
  n = reg_search(r, "none", 4, 0, 4, region);
  log_out("mismatch %d, group 1 begins %d", n, begin[1]);
  match_clear(region);
  log_out("cleared: registers %d, begin %d", record[1], begin[0]);
  match_free(region);
  reg_free(r);
  log_out("freed pattern: %d", reg_search(r, "x", 1, 0, 1, 0));

  setcount(3, 0);
  sleep(250);
  n = getcount(3);
  log_out("counter after 250 ms: %d", n);
  log_out("counter 256: %d", getcount(256));

  n = getsystem("WIDTH");
  log_out("width %d, depth %d, sprites %d", n, getsystem("depth"), getsystem("sp_count"));
  log_out("unknown %d, set smoothing %d", getsystem("nothing"), setsystem("smoothing", 0));
  log_out("smoothing now %d", getsystem("smoothing"));
  answer = mbox(0x123, "Question", "Save?");
  log_out("headless answer %d", answer);
  file_delete("stream.txt");
  file_delete("test.ini");
  return 0;
}
