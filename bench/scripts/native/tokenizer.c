/*
 * Counts names, numbers, operators, comments and strings in 3000 back-to-back copies of one sample
 * line, using a state machine that reads one character at a time, and returns the five counts
 * folded into one value. A state that meets the end of its token goes back to state 0 and steps i
 * back by one, so that character is then classified again.
 */
#include <stdlib.h>
#include <string.h>
static int is_name_char(int c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int run(void) {
  char *line = "int x1 = 42 + foo(bar, 7); // note\n\twhile (y2 >= 10) y2 = y2 - 3;\n/* a * block */ s = \"a b\";\n";
  int length = strlen(line), copies = 3000, total, i, c, state = 0;
  int names = 0, numbers = 0, operators = 0, comments = 0, strings = 0;
  char *text = malloc(length * copies + 1);
  total = length * copies;
  for (i = 0; i < copies; i++) memcpy(text + i * length, line, length);
  for (i = 0; i < total; i++) {
    c = text[i];
    switch (state) {
    case 0:  // between tokens
      switch (c) {
      case ' ': case '\t': case '\n':
        break;
      case '/':
        state = 4;
        break;
      case '"':
        state = 7;
        break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        state = 2;
        numbers++;
        break;
      default:
        // Anything that is not whitespace, '/', '"', a digit or a name character counts as one
        // operator per character, so ">=" counts as two.
        if (is_name_char(c)) {
          state = 1;
          names++;
        } else {
          operators++;
        }
      }
      break;
    case 1:  // in a name
      if (!is_name_char(c)) {
        state = 0;
        // In "x1 =", the space ends the name and is then read again in state 0, where it is
        // skipped.
        i--;
      }
      break;
    case 2:  // in a number
      if (c < '0' || c > '9') {
        state = 0;
        i--;
      }
      break;
    case 4:  // after '/'
      switch (c) {
      case '/':
        state = 5;
        comments++;
        break;
      case '*':
        state = 6;
        comments++;
        break;
      default:
        operators++;
        state = 0;
        // A '/' followed by anything but '/' or '*' counts as a division operator, and the
        // character after it is classified anew.
        i--;
      }
      break;
    case 5:  // in a line comment
      if (c == '\n') state = 0;
      break;
    case 6:  // in a block comment
      if (c == '*') state = 8;
      break;
    case 8:  // '*' in a block comment
      switch (c) {
      case '/':
        state = 0;
        break;
      case '*':
        break;
      default:
        state = 6;
      }
      break;
    case 7:  // in a string
      if (c == '"') {
        state = 0;
        strings++;
      }
      break;
    }
  }
  free(text);
  // The five counts are folded in base 31, and the mask keeps the result within 30 bits and
  // nonnegative.
  return ((((names * 31 + numbers) * 31 + operators) * 31 + comments) * 31 + strings) & 0x3FFFFFFF;
}
