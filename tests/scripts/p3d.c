// The 3D renderer as a script sees it: a square model written with the stream built-ins,
// loaded, lit, drawn flat, smooth and textured into a plane, and its record read back.
#include "vorane.h"

char bytes[200];
int at;
struct VECTOR3 position;
struct VECTOR3 turn;
struct LIGHT3D light;
struct MATERIAL3D material;
float word[1];
int model;

void put8(int v) { bytes[at] = v; at = at + 1; }
void put16(int v) { put8(v & 255); put8((v >> 8) & 255); }
void put32(int v) { put16(v & 65535); put16((v >> 16) & 65535); }
void putf(float f) { word[0] = f; put32(*(int *)word); }
void corner(float x, float y) { putf(x); putf(y); putf(0.0); }
void face(int a, int b, int c, float u1, float v1, float u2, float v2, float u3, float v3) {
  put16(a); put16(b); put16(c);
  putf(u1); putf(v1); putf(u2); putf(v2); putf(u3); putf(v3);
  put8(0);
}

// Arguments are evaluated last first: each result is taken in its own statement.
void draw(int colour, int texture, int type) {
  int m, o, r;
  material.colour = colour;
  material.texture = texture;
  material.type = type;
  p3d_clear();
  gfill(1, 0, 0, 64, 64, 0);
  m = p3d_material(model, 0, &material);
  o = p3d_setobj(model, &position, &turn);
  r = p3d_render();
  log_out("material %d setobj %d render %d", m, o, r);
}

int main() {
  int stream, record, result, again;
  at = 0;
  put16(4); put16(2); putf(3.0);
  corner(-2.0, 2.0); corner(2.0, 2.0); corner(2.0, -2.0); corner(-2.0, -2.0);
  face(0, 1, 2, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0);
  face(0, 2, 3, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0);
  stream = fopen("square.mdl", "wb");
  log_out("wrote %d bytes", fwrite(bytes, 1, at, stream));
  fclose(stream);

  galloc(1, 64, 64, 32);
  galloc(2, 2, 2, 32);
  gfill(2, 0, 0, 1, 2, 0xFF00FF00);
  gfill(2, 1, 0, 1, 2, 0xFF0000FF);
  result = p3d_init(9, 64.0, 1.0, 0.0);
  log_out("init on an empty slot %d, setobj without a target %d", result, p3d_setobj(0, &position, &turn));
  p3d_init(1, 64.0, 1.0, 0.0);
  model = p3d_load("square.mdl");
  record = model;
  log_out("load %s: in use %d, vertices %d, faces %d; missing file %d", model ? "ok" : "failed", *(int *)record,
          *(int *)(record + 8), *(int *)(record + 12), p3d_load("none.mdl"));
  position.z = 10.0;
  log_out("view %d env %d", p3d_view(&turn, &turn), p3d_env(1.0, 1.0, 1.0));

  draw(0x808080, 0, 0);
  log_out("flat grey: centre %08x corner %08x", getpixel(1, 32, 32), getpixel(1, 0, 0));
  draw(0xFF0000, 0, 1);
  log_out("smooth red: %08x", getpixel(1, 32, 32));
  draw(0xFFFFFF, p3d_tex(2), 4);
  log_out("textured: left %08x right %08x", getpixel(1, 24, 32), getpixel(1, 40, 32));
  light.red = 1.0;
  light.green = 1.0;
  light.blue = 1.0;
  light.type = 0;
  p3d_env(0.0, 0.0, 0.0);
  material.type = 0;
  p3d_material(model, 0, &material);
  p3d_clear();
  // A directional light along +z (angles 0, 0) meets the square's face, which looks at the camera.
  result = p3d_light(&light, 0.0, 0.0, 0.0);
  p3d_setobj(model, &position, &turn);
  p3d_render();
  log_out("light %d: lit white %08x", result, getpixel(1, 32, 32));
  result = p3d_free(model);
  again = p3d_free(model);
  log_out("free %d, again %d", result, again);
  result = p3d_uninit();
  log_out("uninit %d, render after it %d", result, p3d_render());
  return 0;
}
