// String building and scanning through the string built-ins: 20,000 formatted pieces
// appended at a cursor, then every ';' found with strchr and every "77" with strstr.
#include "vorane.h"
int main() {
  char piece[32];
  char *text = malloc(400000);
  char *p;
  int i, length = 0, pieces = 0, sevens = 0;
  for (i = 0; i < 20000; i++) {
    sprintf(piece, "%d:%d;", i, i * 7);
    strcpy(text + length, piece);
    length += strlen(piece);
  }
  p = text;
  while ((p = strchr(p, ';')) != 0) {
    pieces++;
    p++;
  }
  p = text;
  while ((p = strstr(p, "77")) != 0) {
    sevens++;
    p++;
  }
  free(text);
  return length * 3 + pieces * 5 + sevens;
}
