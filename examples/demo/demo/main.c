// The demo's start script: a title scene of the demo's own procedural pictures, composed every
// frame with copies, a fade, alpha, an additive glow, scaling and a rotating, zooming emblem,
// shown until the window is closed; after the first second a caption types itself out below,
// a character every other frame, as a novel's dialogue does. Each frame depends on its number
// only, so screenshots of it are the same on every run.
#include "vorane.h"

#define SCREEN_W 1280
#define SCREEN_H 720
#define SKY 1
#define EMBLEM 2
#define TITLE 3
#define SPARK 4

struct Blend {
  char mode;
  char selector;
  char level;
  char param;
  int colour_a;
  int colour_b;
};

int rect[4];

int set_rect(int left, int top, int right, int bottom) {
  rect[0] = left;
  rect[1] = top;
  rect[2] = right;
  rect[3] = bottom;
  return 0;
}

// Channel c of a colour between a and b at t/256.
int mix(int a, int b, int t) {
  int r, g, bl;
  r = ((a >> 16) & 255) + ((((b >> 16) & 255) - ((a >> 16) & 255)) * t >> 8);
  g = ((a >> 8) & 255) + ((((b >> 8) & 255) - ((a >> 8) & 255)) * t >> 8);
  bl = (a & 255) + (((b & 255) - (a & 255)) * t >> 8);
  return (r << 16) | (g << 8) | bl;
}

// A night sky: a gradient in bands, then stars from a fixed sequence.
int draw_sky() {
  int y, i, seed, x;
  galloc(SKY, SCREEN_W, SCREEN_H, 24);
  for (y = 0; y < SCREEN_H; y += 8)
    gfill(SKY, 0, y, SCREEN_W, 8, 0xFF000000 | mix(0x0B1030, 0x5A2A6A, y * 256 / SCREEN_H));
  seed = 12345;
  for (i = 0; i < 240; i++) {
    seed = seed * 1103515245 + 12345;
    x = (seed >> 8) & 2047;
    seed = seed * 1103515245 + 12345;
    y = (seed >> 8) & 1023;
    if (x < SCREEN_W && y < SCREEN_H) gfill(SKY, x, y, 2, 2, 0xC0FFFFF0);
  }
  return 0;
}

// An eight-pointed star in rings of colour on a transparent ground.
int star[32];
int draw_emblem() {
  int k, ring, r;
  galloc(EMBLEM, 256, 256, 32);
  gclear(EMBLEM, 0, 0);
  for (ring = 0; ring < 4; ring++) {
    r = 120 - ring * 26;
    for (k = 0; k < 16; k++) {
      // Points alternate between the outer radius and 40 % of it, 1/16 of a turn apart.
      star[2 * k] = 128 + (tcos(k * 128) * (k & 1 ? r * 2 / 5 : r) >> 16);
      star[2 * k + 1] = 128 + (tsin(k * 128) * (k & 1 ? r * 2 / 5 : r) >> 16);
    }
    gpoly(EMBLEM, star, 16, 0xFF000000 | mix(0xFFD060, 0xFF5030, ring * 80));
  }
  return 0;
}

// The title band: a gradient bar with antialiased rules above and below.
int draw_title() {
  int x, i;
  galloc(TITLE, 800, 120, 24);
  for (x = 0; x < 800; x += 4) gfill(TITLE, x, 0, 4, 120, 0xFF000000 | mix(0x203060, 0x60A0E0, x * 256 / 800));
  for (i = 0; i < 3; i++) {
    gline(TITLE, 0, 10 + i * 3, 799, 14 + i * 3, 0xFFFFFFFF);
    gline(TITLE, 0, 106 - i * 3, 799, 102 - i * 3, 0xFFFFFFFF);
  }
  return 0;
}

// A soft spark for the glow: concentric squares brighter toward the middle.
int draw_spark() {
  int i;
  galloc(SPARK, 64, 64, 24);
  gclear(SPARK, 0, 0);
  for (i = 0; i < 32; i += 4) gfill(SPARK, i, i, 64 - 2 * i, 64 - 2 * i, 0xFF000000 | (i * 6 << 16) | (i * 5 << 8) | i * 3);
  return 0;
}

struct Blend fade, alpha, glow;

// The caption: the lines in turn, each typed out over its first frames and then held.
#define CAPTION_START 60
#define CAPTION_FRAMES 200
char *captions[3];
char typed[128];
struct FONTDEF caption_font;

int draw_caption(int frame) {
  int n, line, shown;
  if (frame < CAPTION_START) return 0;
  n = frame - CAPTION_START;
  line = (n / CAPTION_FRAMES) % 3;
  shown = (n % CAPTION_FRAMES) / 2 + 1;
  memset(typed, 0, 128);
  strncpy(typed, captions[line], shown);
  gfill(0, 60, 590, 1160, 80, 0xB0101028);
  gtext(0, 90, 612, 255, typed);
  return 0;
}

int main() {
  int frame, size, swing;
  log_out("Vorane demo: drawing the title scene");
  draw_sky();
  draw_emblem();
  draw_title();
  draw_spark();
  fade.mode = 3;
  alpha.mode = 7;
  alpha.level = 255;
  glow.mode = 13;
  glow.level = 160;
  captions[0] = "Welcome to Vorane, a runtime for script-driven visual novels.";
  captions[1] = "Every line typed here is also one line of the text stream.";
  captions[2] = "Press F12 to keep this picture; your saves are yours to copy.";
  strncpy(caption_font.face, "IPAGothic", 31);
  caption_font.height = 32;
  caption_font.style = 16;
  font_set(0, &caption_font);
  for (frame = 0;; frame++) {
    gcopy(0, 0, 0, SKY, 0, 0);
    // The title fades in over the first 40 frames.
    fade.level = frame < 40 ? frame * 6 + 15 : 255;
    gcopy(0, 240, 60, TITLE, 0, &fade);
    // The emblem turns once every 256 frames and breathes between 200 and 328 pixels.
    swing = frame & 127;
    if (swing > 63) swing = 127 - swing;
    size = 200 + swing * 2;
    set_rect(640 - size / 2, 440 - size / 2, 640 + size / 2, 440 + size / 2);
    gblita(0, rect, EMBLEM, 0, &alpha, frame * 8);
    // Sparks scaled up and added on either side.
    set_rect(140, 380, 140 + 64 + swing, 380 + 64 + swing);
    gblit(0, rect, SPARK, 0, &glow, 0);
    set_rect(1076 - swing, 380, 1140, 380 + 64 + swing);
    gblit(0, rect, SPARK, 0, &glow, 0);
    draw_caption(frame);
    update(0);
    sleep(16);
  }
  return 0;
}
