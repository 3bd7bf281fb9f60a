// vorane.h: every built-in function, in table order, and the records they take by address.
// Include it before any other #trap directive: the n-th #trap of a compilation reaches
// built-in n. Each parameter is one argument word; calls are not checked against the
// parameter types, which say what the word holds. `void` is `int` in scripts, so `void *`
// is `int *`. A variadic built-in is declared with its parameters in a comment.

// a rectangle; right and bottom are exclusive; 16 bytes
struct RECT {
  int left;
  int top;
  int right;
  int bottom;
};

// how a blit mixes source into destination (all zero: plain copy); 12 bytes
struct BLEND {
  unsigned char mode;      // blend mode 0..36
  unsigned char selector;  // channel mask or table, by mode
  unsigned char level;     // opacity 0..255
  unsigned char param;     // second strength, by mode
  int colour_a;            // colour value: the key
  int colour_b;            // colour value: tint or paint colour
};

// what ginfo writes about a plane (all zero for an empty slot); 24 bytes
struct PLANEINFO {
  int width;
  int height;
  int bpp;       // bits per pixel
  char *row0;    // first byte of the top row
  int step;      // bytes from one row to the next one down
  int *colours;  // colour table of an 8-bit or smaller plane, else 0
};

// a local date and time; 16 bytes
struct SYSTEMTIME {
  unsigned short year;
  unsigned short month;         // 1..12
  unsigned short day_of_week;   // 0 Sunday .. 6 Saturday
  unsigned short day;           // 1..31
  unsigned short hour;
  unsigned short minute;
  unsigned short second;
  unsigned short milliseconds;
};

// one file found by find_first or find_next; 318 bytes
struct FINDDATA {
  int attributes;        // Windows attribute bits
  int creation_time[2];  // FILETIME: low word, high word
  int access_time[2];
  int write_time[2];
  int size_high;
  int size_low;
  int reserved[2];
  char name[260];
  char short_name[14];
};

// a font slot's definition; 48 bytes
struct FONTDEF {
  char face[32];  // face name, code page 932
  int height;     // > 0 cell height, < 0 em height, 0: 16 pixels
  int rotation;   // tenths of a degree, counter-clockwise
  int style;      // 1 bold, 2 italic, 4 underline, 8 strike-out, 16 antialiased
  int weight;     // 100..900; 0: 400
};

// a sprite, edited in place at the address sp_set returns; 144 bytes
struct SPRITE {
  unsigned char state;       // 0 free, 1 hidden, 2 shown
  unsigned char layer;       // 0..31
  unsigned short flags;      // 1 redraw once, 2 redraw always, 16 smooth
  unsigned char flip_x;
  unsigned char flip_y;
  unsigned char shift;       // fraction bits of x and y
  unsigned char reserved;
  int z;
  int plane;
  int x;
  int y;
  int pivot_x;               // pixels from the top-left of src
  int pivot_y;
  int scale_x;               // 16.16
  int scale_y;               // 16.16
  int world_scale_x;
  int world_scale_y;
  short angle;               // 2048ths of a turn
  short world_angle;
  struct RECT src;           // source rectangle in the plane
  struct BLEND blend;
  struct RECT bound;         // on the page
  struct RECT dest;          // before rotation
  int child_count;
  struct SPRITE **children;
  struct SPRITE *parent;
  struct SPRITE *prev;       // layer list
  struct SPRITE *next;
  int hits;                  // first hit entry
  int repaint;
  int reserved2;
};

// a hit area of hit_set; 44 bytes
struct HITENTRY {
  int group;
  int mask;                      // groups hit_check tests against; 0 disables the entry
  struct RECT rect;              // relative to the sprite when there is one
  struct SPRITE *sprite;
  int value;
  struct HITENTRY *prev;         // group list
  struct HITENTRY *next;
  struct HITENTRY *sprite_next;  // the sprite's hit list
};

// a joystick read by getjoy; 12 bytes
struct JOYSTATE {
  int x;        // -1000..1000
  int y;        // -1000..1000
  int buttons;  // bit n: button n + 1 held
};

// mouse motion read by getmouse; 16 bytes
struct MOUSESTATE {
  int dx;
  int dy;
  int dz;       // wheel
  int buttons;  // bits 0..3: buttons 1..4
};

// the cursor read by getpoint; 16 bytes
struct POINTSTATE {
  int x;      // on the logical screen
  int y;
  int wheel;
  int flags;  // bits 0..2 buttons; 16..18 pressed, 24..26 double-clicked since the last call
};

// one key of a key-frame curve; 16 bytes
struct KEYFRAME {
  float x;  // ascending from key to key
  float y;
  float c;  // coefficient kf_calc fills
  float w;  // kf_calc's scratch
};

// the groups of a regular-expression match; 16 bytes
struct REGION {
  int allocated;
  int count;      // groups matched, 0 is the whole match
  int *begin;     // byte offsets
  int *end;
};

// a point of an effect grid: source position in 1/2048ths, 8 fraction bits; 8 bytes
struct GRIDPOINT {
  int u;
  int v;
};

// an effect object at the address ef_init returns; 48 bytes
struct EFFECT {
  int destination_plane;
  int source_plane;
  int destination_x;
  int destination_y;
  int source_x;
  int source_y;
  int source_width;
  int source_height;
  int columns;
  int rows;
  struct GRIDPOINT *grid;  // (rows + 1) x (columns + 1) points
  short *water;            // 0 until the first ef_blob or ef_water
};

// what ef_info writes; 12 bytes
struct EFFECTINFO {
  int columns;
  int rows;
  struct GRIDPOINT *grid;
};

// a 3D position or rotation; 12 bytes
struct VECTOR3 {
  float x;
  float y;
  float z;
};

// a light of p3d_light; 13 bytes
struct LIGHT3D {
  float red;           // 1.0 is full
  float green;
  float blue;
  unsigned char type;  // 0 directional, 1 point
};

// a material of p3d_material; 9 bytes
struct MATERIAL3D {
  int colour;          // 0x00RRGGBB
  int texture;         // plane address from p3d_tex
  unsigned char type;  // triangle type 0..6
};

// chorus parameters; 28 bytes
struct SND_CHORUS {
  float wet_dry_mix;
  float depth;
  float feedback;
  float frequency;
  int waveform;       // 0 triangle, 1 sine
  float delay;        // milliseconds
  int phase;          // 0..4: -180..180 degrees
};

// compressor parameters; 24 bytes
struct SND_COMPRESSOR {
  float gain;       // dB
  float attack;     // milliseconds
  float release;    // milliseconds
  float threshold;  // dB
  float ratio;
  float predelay;   // milliseconds
};

// distortion parameters; 20 bytes
struct SND_DISTORTION {
  float gain;                // dB
  float edge;
  float post_eq_centre;      // Hz
  float post_eq_bandwidth;   // Hz
  float pre_lowpass_cutoff;  // Hz
};

// echo parameters; 20 bytes
struct SND_ECHO {
  float wet_dry_mix;
  float feedback;
  float left_delay;   // milliseconds
  float right_delay;  // milliseconds
  int pan_delay;
};

// flanger parameters; 28 bytes
struct SND_FLANGER {
  float wet_dry_mix;
  float depth;
  float feedback;
  float frequency;
  int waveform;       // 0 triangle, 1 sine
  float delay;        // milliseconds
  int phase;          // 0..4: -180..180 degrees
};

// gargle parameters; 8 bytes
struct SND_GARGLE {
  int rate;        // Hz
  int wave_shape;  // 0 triangle, 1 square
};

// parametric equaliser parameters; 12 bytes
struct SND_PARAMEQ {
  float centre;     // Hz
  float bandwidth;  // semitones
  float gain;       // dB
};

// reverb parameters; 16 bytes
struct SND_REVERB {
  float in_gain;             // dB
  float reverb_mix;          // dB
  float reverb_time;         // milliseconds
  float high_freq_rt_ratio;
};

// ---- Modules, threads and timing
#trap
int jump(char *file);  // replace the calling module by a newly compiled script; 0 on failure
#trap
int call(char *file);  // run a script module above the caller; its main's result, 0 on failure
#trap
int exit();  // stop the calling context (status 2), which closes the application
#trap
int setjmp(void *buffer);  // save the context into a 64-byte buffer; 0, later the longjmp value
#trap
int longjmp(void *buffer, int value);  // resume at a setjmp buffer with a value (0 becomes 1); 0 if it is stale
#trap
int thd_begin(int (*function)(), int argument, int suspended, int stack_size);  // start a script thread (function, argument, suspended, stack); slot or -1
#trap
int thd_end(int thread);  // stop a script thread and wait until it has ended; 1 when ended
#trap
int thd_suspend(int thread);  // raise a thread's suspend count; the new count, or -1
#trap
int thd_resume(int thread);  // lower a thread's suspend count; the new count, 0 if not suspended, or -1
#trap
int sleep(int milliseconds);  // keep the calling thread from running for a number of milliseconds; 1, 0 for a bad thread slot

// ---- INI files
#trap
int ini_seti(char *section, char *key, int value, char *file);  // write an integer to an ini file (file 0: the configuration file); non-zero when written
#trap
int ini_sets(char *section, char *key, char *value, char *file);  // write a string to an ini file (file 0: the configuration file); non-zero when written
#trap
int ini_geti(char *section, char *key, int fallback, char *file);  // read an integer from an ini file, or the given default
#trap
int ini_gets(char *section, char *key, char *fallback, char *buffer, int size, char *file);  // read a string from an ini file into a buffer; characters copied

// ---- Palettes
#trap
int pal_map(int *palette);  // build the inverse colour map from a 256-entry palette (entry 0 unused); 1, 0 for a null palette
#trap
int pal_load(int slot, int first, int source_first, int count);  // copy a plane's colour table into the script palette; entries copied
#trap
int pal_set(int index, int colour);  // set one script-palette entry to 0x00RRGGBB; 0 for an index above 255
#trap
int pal_get(int index);  // one script-palette entry as 0x00RRGGBB; 0 for an index above 255
#trap
int pal_sets(int first, int count, int *colours);  // copy entries from memory into the script palette (first, count, source); 1, 0 for a bad first entry or count
#trap
int pal_gets(int first, int count, int *colours);  // copy script-palette entries out to memory (first, count, destination); 1, 0 for a bad first entry or count
#trap
int pal_change();  // make the script palette the display palette (an 8-bit view repaints); 1

// ---- Pixels and colour conversion
#trap
int getpixel(int slot, int x, int y);  // one pixel of a plane as 0x00RRGGBB; 0 outside it or without a plane
#trap
int rgbtohsv(int colour);  // 0x00RRGGBB to packed HSV: hue in 2048ths of a turn << 16, S << 8, V
#trap
int hsvtorgb(int hsv);  // packed HSV (hue in 2048ths of a turn << 16, S << 8, V) to 0x00RRGGBB

// ---- Planes, image files and blits
#trap
int gclip(int slot, struct RECT *clip);  // set a plane's clip rectangle (null: whole plane), limited to the plane; 1, 0 without a plane
#trap
int ginit();  // free every plane except the view and active pages; clear all mask links; 1
#trap
int galloc(int slot, int width, int height, int bpp);  // create a plane (slot or slot-variable address, width, height, bpp); 1/0
#trap
int gfree(int slot);  // free the plane in a slot (page planes stay) and clear its mask link; 1, 0 for a slot above 1023
#trap
int gload(int slot, char *file);  // load a PNG, JPEG or BMP file into a plane slot (slot rule of galloc); 1, 0 on failure
#trap
int gsave(char *file, int slot, struct RECT *rect);  // save a plane or a rectangle of it as PNG, JPEG or BMP by extension; 1, 0 on failure
#trap
int gcopy(int destination, int x, int y, int source, struct RECT *rect, struct BLEND *blend);  // blit a source rectangle unscaled to (x, y) through a blend record; 1 when drawn or accepted, else 0
#trap
int gblit(int destination, struct RECT *destination_rect, int source, struct RECT *source_rect, struct BLEND *blend, int angle);  // blit scaled, mirrored, rotated (2048ths of a turn), nearest pixel; 1 when drawn or accepted, else 0
#trap
int gblita(int destination, struct RECT *destination_rect, int source, struct RECT *source_rect, struct BLEND *blend, int angle);  // as gblit with bilinear filtering; 1 when drawn or accepted, else 0
#trap
int gclear(int slot, struct RECT *rect, int value);  // fill a rectangle with a raw pixel value in the plane's own format; 1, 0 without a plane or outside the clip
#trap
int gfill(int slot, int x, int y, int width, int height, int colour);  // fill x, y, width, height with 0xAARRGGBB (A is the opacity); 1, 0 without a plane or outside the clip
#trap
int gline(int slot, int x1, int y1, int x2, int y2, int colour);  // draw a line in 0xAARRGGBB, anti-aliased unless horizontal or vertical; 1, 0 without a plane or off the plane
#trap
int gpoly(int slot, int *points, int count, int colour);  // fill a polygon of x, y pairs in 0xAARRGGBB by the even-odd rule; 1, 0 without a plane or under 3 points
#trap
int gattach(int slot, int mask_slot);  // make slot b the mask plane of slot a (links the slot, not the plane); 1, 0 for a slot above 1023
#trap
int gdetach(int slot);  // remove a slot's mask-plane link; 1, 0 for a slot above 1023
#trap
int ggetpal(int slot, int first, int count, int *colours);  // copy a plane's colour entries out (slot -1: script palette); count
#trap
int gsetpal(int slot, int first, int count, int *colours);  // copy entries into a plane's colour table (slot -1: script palette); count
#trap
int ginfo(int slot, struct PLANEINFO *info);  // write width, height, bpp, row-0 address, row step, colour table address; 1
#trap
int dload(int slot, int x, int y, char *file, struct RECT *rect);  // apply a DIFF difference file to a plane at (x, y); 1 or 0
#trap
int dcopy(int slot, int x, int y, void *data, struct RECT *rect);  // apply DIFF difference data held in memory to a plane at (x, y); 1 or 0

// ---- 3D renderer (floats travel as their bit patterns, angles in radians)
#trap
void *p3d_tex(int slot);  // plane record address of a slot for use as a texture; 0 when empty
#trap
int p3d_init(int slot, float focal, float near, float unused);  // make a slot's plane the target (focal length, near distance); 4th ignored; 1
#trap
int p3d_uninit();  // free the depth buffer and every loaded model; 1
#trap
void *p3d_load(char *file);  // load a model file; the model record address, or 0
#trap
int p3d_free(void *model);  // free a loaded model; 1
#trap
int p3d_clear();  // clear the depth buffer and empty the vertex, triangle and light lists; 1
#trap
int p3d_view(struct VECTOR3 *position, struct VECTOR3 *rotation);  // place the camera from position and rotation vector addresses; 1
#trap
int p3d_env(float red, float green, float blue);  // set the ambient light colour (three floats, 1.0 is full); 1
#trap
int p3d_light(struct LIGHT3D *light, float a, float b, float c);  // add a directional or point light (record address, three floats); 1
#trap
int p3d_material(void *model, int material, struct MATERIAL3D *record);  // assign a material record to every face of a model with a material id; 1
#trap
int p3d_setobj(void *model, struct VECTOR3 *position, struct VECTOR3 *rotation);  // transform, light and collect one model instance (position, rotation); 1
#trap
int p3d_render();  // draw the collected triangles into the target, sorted, depth-tested; 1

// ---- Sprites
#trap
int sp_flag(int flags);  // set the default flags of new sprites; returns the previous default
#trap
int sp_init(int mask);  // reset the sprites of the layers in a mask (-1: reset everything); 1
#trap
int sp_setbg(int slot);  // set the sprite background plane (1024 or more: none); the previous one
#trap
int sp_getbg();  // the sprite background plane
#trap
int sp_redraw(int mask);  // force a full redraw of the masked layers at the next sp_draw; 1
#trap
struct SPRITE *sp_set(int layer, int state, int x, int y, int slot, struct RECT *src, struct BLEND *blend);  // create a sprite (layer, state, x, y, plane, src, blend); record address
#trap
int sp_reset(struct SPRITE *sprite);  // release a sprite and its subtree; freed at the next sp_draw; 1, 0 for a null address
#trap
int sp_link(struct SPRITE *parent, struct SPRITE *child);  // make a sprite the child of another; 0 on a cycle or failure
#trap
int sp_unlink(struct SPRITE *sprite);  // detach a sprite from its parent; 1, 0 for a null address
#trap
int sp_draw(int mask, struct RECT *changed);  // bring the active page up to date for the masked layers; changed rect out; 1, 0 when the active page has no plane
#trap
int sp_bgorg(int x, int y);  // set the background point that lands on page (0, 0); 1
#trap
int sp_org(int mask, int x, int y);  // set the origin (x, y) of the layers in a mask; 1
#trap
int sp_sort(int mask, int mode);  // sort the masked layers by accumulated y (mode bit 0) and z (bit 1); 1
#trap
int sp_rect(struct SPRITE *sprite, struct RECT *rect);  // write a sprite's unrotated destination rectangle; 1, 0 for a null address

// ---- Hit testing
#trap
int hit_init(int mask);  // free every hit entry of the groups in a mask; 1
#trap
struct HITENTRY *hit_set(int group, int mask, struct SPRITE *sprite, struct RECT *rect, int value);  // add a hit rectangle (group, mask, sprite, rect, value); entry or 0
#trap
int hit_reset(struct HITENTRY *entry);  // free a hit entry; 1, 0 for a null address
#trap
struct HITENTRY *hit_check(struct HITENTRY *entry);  // first entry of an entry's mask groups that overlaps it, or 0
#trap
struct HITENTRY *hit_rect(struct RECT *rect, int mask);  // first hit entry of the masked groups overlapping a rectangle, or 0
#trap
struct HITENTRY *hit_point(int x, int y, int mask);  // first hit entry of the masked groups containing (x, y), or 0

// ---- Display pages
#trap
int setorg(int x, int y);  // accepted for compatibility and ignored; 1
#trap
int vpage(int slot);  // choose the plane slot the display shows; 0 for a bad or empty slot
#trap
int apage(int slot);  // choose the plane slot sprites draw into; 0 for a bad or empty slot
#trap
int update(struct RECT *rect);  // present the view page, or a rectangle of it (null: whole screen); 1, 0 when the rectangle is off the screen

// ---- Fonts and text
#trap
int font_list(char *names, int count);  // list fixed-pitch Shift_JIS TrueType faces in 32-byte slots; count
#trap
int font_use(int font);  // select font slot 0..31 for the calling thread; 1
#trap
int font_set(int font, struct FONTDEF *definition);  // copy a 48-byte font definition into a font slot; 1, 0 for a bad slot or a null address
#trap
int font_get(int font, struct FONTDEF *definition);  // copy a font slot's 48-byte definition out; 1, 0 for a bad slot or a null address
#trap
int gtext(int slot, int x, int y, int colours, char *text);  // draw a string into a plane at (x, y); colours are palette indexes; 1, 0 on bad arguments or a font failure
#trap
int gtextf(/* int slot, int x, int y, int colours, char *format, ... */);  // format like sprintf, then draw the text as gtext does

// ---- Dirty-rectangle list
#trap
int drt_init();  // empty the dirty-rectangle list; 1
#trap
int drt_set(struct RECT *rect);  // append a rectangle to the dirty-rectangle list; 0 on overflow
#trap
int drt_copy(int destination, int x, int y, int source, struct RECT *rect);  // copy a source plane to a destination only inside the dirty rectangles; 1 or 0

// ---- MIDI music
#trap
int midi_load(char *file);  // load a MIDI file as the music segment; 1 or 0
#trap
int midi_free();  // stop and unload the music segment; 1 when unloaded
#trap
int midi_play(int unused);  // play the music from the start (argument ignored; loops per midi_repeat); 1 or 0
#trap
int midi_stop(int unused);  // stop and rewind the music (argument ignored); 1 or 0
#trap
int midi_pause();  // pause the music (nests with midi_replay)
#trap
int midi_replay();  // resume the music after the matching midi_pause
#trap
int midi_setvol(int volume);  // set the music volume 0..100
#trap
int midi_getvol();  // the music volume 0..100
#trap
int midi_isplay();  // 1 while the music plays
#trap
int midi_getpos();  // music position in milliseconds; 0 when not playing
#trap
int midi_repeat(int loop);  // set whether the music loops from its next start; 1

// ---- Sound slots (slots 0..63)
#trap
int snd_load(int sound, char *file);  // load a WAV or Ogg file into a sound slot as a static sound; 1 or 0
#trap
int snd_loads(int sound, char *file);  // load a WAV or Ogg file into a sound slot as a two-second stream; 1 or 0
#trap
int snd_free(int sound);  // stop and release a sound slot (-1: all); 1 or 0
#trap
int snd_play(int sound, int loop);  // play a sound slot from the start, looping when the flag is non-zero; 1 or 0
#trap
int snd_stop(int sound);  // stop and rewind a sound slot (-1: all); 1
#trap
int snd_pause(int sound);  // pause a sound slot (-1: all); nests with snd_replay; 1
#trap
int snd_replay(int sound);  // resume a sound slot (-1: all) after the matching snd_pause; 1
#trap
int snd_setvol(int sound, int volume);  // set a slot's volume 0..100 (-1: master volume)
#trap
int snd_getvol(int sound);  // a slot's volume 0..100 (-1: master volume)
#trap
int snd_setpan(int sound, int pan);  // set a slot's pan -100..100 (-1: master pan)
#trap
int snd_getpan(int sound);  // a slot's pan -100..100 (-1: master pan)
#trap
int snd_setfreq(int sound, int hz);  // set a slot's playback rate in Hz (0: the file's own rate)
#trap
int snd_getfreq(int sound);  // a slot's playback rate in Hz
#trap
int snd_isplay(int sound);  // 1 while a sound slot plays
#trap
int snd_setloop(int sound, int milliseconds);  // set where a looping stream restarts, in milliseconds; 1, 0 unless the slot holds a stream
#trap
int snd_setpos(int sound, int milliseconds);  // set the position of a stopped sound in milliseconds; 1 or 0
#trap
int snd_getpos(int sound);  // position of a playing sound in milliseconds, else 0
#trap
int snd_getlen(int sound);  // length of a sound slot in milliseconds
#trap
int snd_gettext(int sound, char *buffer);  // copy an Ogg file's COMMENT= tag into a 256-byte buffer; 1 or 0
#trap
int snd_setmargin(int milliseconds);  // set the silence in milliseconds appended by later static loads; 1
#trap
int snd_setchorus(int sound, struct SND_CHORUS *parameters);  // set (record) or clear (0) a slot's chorus effect for the next play; 1, 0 for an empty slot
#trap
int snd_setcompressor(int sound, struct SND_COMPRESSOR *parameters);  // set (record) or clear (0) a slot's compressor effect for the next play; 1, 0 for an empty slot
#trap
int snd_setdistortion(int sound, struct SND_DISTORTION *parameters);  // set (record) or clear (0) a slot's distortion effect for the next play; 1, 0 for an empty slot
#trap
int snd_setecho(int sound, struct SND_ECHO *parameters);  // set (record) or clear (0) a slot's echo effect for the next play; 1, 0 for an empty slot
#trap
int snd_setflanger(int sound, struct SND_FLANGER *parameters);  // set (record) or clear (0) a slot's flanger effect for the next play; 1, 0 for an empty slot
#trap
int snd_setgargle(int sound, struct SND_GARGLE *parameters);  // set (record) or clear (0) a slot's gargle effect for the next play; 1, 0 for an empty slot
#trap
int snd_setparameq(int sound, struct SND_PARAMEQ *parameters);  // set (record) or clear (0) a slot's parametric EQ effect for the next play; 1, 0 for an empty slot
#trap
int snd_setreverb(int sound, struct SND_REVERB *parameters);  // set (record) or clear (0) a slot's reverb effect for the next play; 1, 0 for an empty slot

// ---- CD audio
#trap
int cd_play(int track, int fade_in);  // play a CD audio track with a fade-in in milliseconds; 1 or 0
#trap
int cd_stop(int fade_out);  // stop CD audio after a fade-out in milliseconds (0: at once); 1 or 0
#trap
int cd_pause();  // pause CD audio (nests with cd_replay)
#trap
int cd_replay();  // resume CD audio after the matching cd_pause
#trap
int cd_setvol(int volume);  // set the CD audio volume 0..100
#trap
int cd_getvol();  // the CD audio volume 0..100
#trap
int cd_isplay();  // 1 while CD audio plays and is not paused
#trap
int cd_getpos(int type);  // CD position in seconds; the type picks elapsed/remaining, track/disc
#trap
int cd_getlen(int track);  // length of a CD track in seconds (track 0: all tracks)
#trap
int cd_repeat(int mode);  // set the end-of-track mode (stop, repeat, next, cycle); previous mode
#trap
int cd_eject();  // open the CD door, or close it when it is open; 1 or 0

// ---- Video and media files
#trap
int media_open(char *file);  // open a video or media file for playback; 1 or 0
#trap
int media_close();  // stop and close the media file; 1
#trap
int media_play();  // play the media file from its start; 1, 0 without a file
#trap
int media_stop();  // stop media playback; 1, 0 without a file
#trap
int media_pause();  // pause media playback (nests with media_replay)
#trap
int media_replay();  // resume media playback after the matching media_pause
#trap
int media_isplay();  // 1 while media plays
#trap
int media_repeat(int loop);  // set whether media playback loops; 1
#trap
int media_size(struct RECT *rect);  // place the video picture in a logical-screen rectangle (0: whole); 1
#trap
int media_setvol(int volume);  // set the media volume 0..100; 1

// ---- Input and cursor
#trap
int getkey(char *keys);  // copy the 256-byte keyboard state (bit 7: down); 0 when inactive
#trap
int getjoy(int joystick, struct JOYSTATE *state);  // read joystick n: x, y in -1000..1000 and buttons; 0 on failure
#trap
int getmouse(struct MOUSESTATE *state);  // read relative mouse motion, wheel and buttons; 0 when inactive
#trap
int getpoint(struct POINTSTATE *state);  // cursor on the logical screen, wheel and click flags since last call; 1
#trap
int cur_set(int shown);  // hide (0) or show the arrow (1) cursor; 0 for other values
#trap
int cur_clip(struct RECT *rect);  // confine the cursor to a logical-screen rectangle (0: free it); 1
#trap
int cur_setpos(int x, int y);  // move the cursor to a logical-screen point; 1

// ---- Clock and counters
#trap
int getcount(int counter);  // milliseconds on counter 0..255 (script clock minus the counter); 0 for a counter outside 0..255
#trap
int setcount(int counter, int value);  // set counter 0..255 so that getcount counts on from the value; 1, 0 for a counter outside 0..255
#trap
int gettime(struct SYSTEMTIME *time);  // fill a SYSTEMTIME record with the local date and time; 1
#trap
int fps();  // number of fps calls in the last complete one-second window

// ---- Regular expressions
#trap
int reg_new(char *pattern);  // compile a Shift_JIS regular expression; the pattern, or 0
#trap
int reg_free(int pattern);  // free a compiled regular expression; 1
#trap
int reg_search(int pattern, char *text, int length, int start, int range, struct REGION *region);  // search text (text, length, start, range, region); position or < 0
#trap
int reg_match(int pattern, char *text, int length, int at, struct REGION *region);  // match a pattern anchored at an offset; matched length or < 0
#trap
struct REGION *match_new();  // allocate a match region, or 0
#trap
int match_free(struct REGION *region);  // free a match region; 1
#trap
int match_clear(struct REGION *region);  // clear a match region; 1, 0 for a null region

// ---- Read handles (over the data file layer: plain, archived or compressed)
#trap
int pack_save(char *file, void *data, int size);  // write a memory block to a file in the LZW-compressed format; 1 or 0
#trap
int pack_open(char *file);  // open a data file (plain, archived or compressed) to read; 1..16 or 0
#trap
int pack_close(int handle);  // close a pack_open handle; 1, 0 for a bad handle
#trap
int pack_read(int handle, void *buffer, int count);  // read bytes from a pack_open handle; count or -1
#trap
int pack_seek(int handle, int offset, int origin);  // seek a pack_open handle (origin 0 start, 1 current, 2 end); position
#trap
int pack_size(int handle);  // size of a pack_open file in bytes, or -1

// ---- Stream files and the system file
#trap
int fopen(char *file, char *mode);  // open a stream file with a C mode string; the stream, or 0
#trap
int fclose(int stream);  // close a stream file; 0, or -1 on failure
#trap
int fread(void *buffer, int size, int count, int stream);  // read elements from a stream (buffer, size, count, stream); count
#trap
int fwrite(void *buffer, int size, int count, int stream);  // write elements to a stream (buffer, size, count, stream); count
#trap
int fseek(int stream, int offset, int origin);  // move a stream's position (origin 0 start, 1 current, 2 end); 0, non-zero on failure
#trap
int ftell(int stream);  // a stream's position, or -1
#trap
char *fgets(char *buffer, int size, int stream);  // read a line from a stream into a buffer; the buffer, or 0 at the end
#trap
int fputs(char *text, int stream);  // write a string to a stream; non-negative, or -1
#trap
int sysfile(char *file, void *block, int size);  // bind a file to a save-data memory block and load it; 1 when loaded
#trap
int sysio(int write);  // write (1) or read back (0) the system file's memory block; 1, 0 when nothing is bound or on failure

// ---- Whole-file loading and memory
#trap
void *mload(char *file, int offset, int size);  // load a data file (offset, size; 0: all) into a new heap block, or 0
#trap
void *malloc(int size);  // allocate a heap block; its address, or 0
#trap
void *realloc(void *block, int size);  // resize a heap block; its new address, or 0
#trap
int free(void *block);  // free a heap block; 1
#trap
int memcpy(void *destination, void *source, int count);  // copy bytes between blocks that do not overlap; 1
#trap
int memmove(void *destination, void *source, int count);  // copy bytes, overlap allowed; 1
#trap
int memset(void *destination, int value, int count);  // fill bytes with the low byte of a value; 1
#trap
int memcmp(void *a, void *b, int count);  // compare bytes unsigned; -1, 0 or 1
#trap
int memswap(void *a, void *b, int count);  // exchange the contents of two blocks, front to back; 1

// ---- Random numbers, math and interpolation (floats as bit patterns)
#trap
int srand(int seed);  // seed the random generator (0: the tick count); 1
#trap
int rand();  // next random number 0..2^31-1 (MT19937)
#trap
int abs(int n);  // absolute value of an integer
#trap
int sgn(int n);  // sign of an integer: -1, 0 or 1
#trap
int tsin(int angle);  // sine as 16.16 of an angle in 2048ths of a turn
#trap
int tcos(int angle);  // cosine as 16.16 of an angle in 2048ths of a turn
#trap
int tatan(int x, int y);  // angle of the vector (x, y) in 2048ths of a turn, 0..2047
#trap
float random();  // random float in [0, 1)
#trap
float fabs(float x);  // absolute value of a float
#trap
float sqrt(float x);  // square root of a float
#trap
float pow(float x, float y);  // float base raised to a float exponent
#trap
float log(float x);  // natural logarithm of a float
#trap
float exp(float x);  // e raised to a float
#trap
float floor(float x);  // float rounded down to a whole number
#trap
float ceil(float x);  // float rounded up to a whole number
#trap
float sin(float x);  // sine of a float angle in radians
#trap
float cos(float x);  // cosine of a float angle in radians
#trap
float tan(float x);  // tangent of a float angle in radians
#trap
float asin(float x);  // arc sine of a float, in radians
#trap
float acos(float x);  // arc cosine of a float, in radians
#trap
float atan(float x);  // arc tangent of a float, in radians
#trap
int ftoa(char *buffer, float x);  // write a float as text with six decimals; 1
#trap
float bezier(float p0, float p1, float p2, float t);  // quadratic Bezier of floats p0, p1, p2 at t
#trap
float neville(float a, float b, float c, float t);  // quadratic through a, b, c at t = 0, 0.5, 1, evaluated at t
#trap
float linear(float a, float b, float t);  // float a + (b - a) * t
#trap
int kf_setkey(struct KEYFRAME *key, float x, float y);  // store float x and y into a key frame; 1
#trap
int kf_calc(struct KEYFRAME *keys, int count);  // compute the Newton coefficients of a key-frame array; 1
#trap
int kf_getindex(struct KEYFRAME *keys, int count, float x);  // segment index of float x in a key-frame array, or -1
#trap
float kf_getkey(struct KEYFRAME *keys, int count, float x, int type);  // value of a key-frame curve at x with interpolation type 0..9

// ---- File search
#trap
int find_first(char *pattern, struct FINDDATA *found);  // start a file search with a pattern; handle or -1, fills a find record
#trap
int find_next(int search, struct FINDDATA *found);  // next match of a file search into the find record; 0 when no more
#trap
int find_close(int search);  // end a file search; 1 or 0

// ---- Rectangles (left, top, right, bottom; right and bottom exclusive)
#trap
int rc_empty(struct RECT *rect);  // set a rectangle to all zero; non-zero, 0 for a null rectangle
#trap
int rc_set(struct RECT *rect, int left, int top, int right, int bottom);  // set a rectangle's left, top, right, bottom; non-zero, 0 for a null rectangle
#trap
int rc_setwh(struct RECT *rect, int x, int y, int width, int height);  // set a rectangle from x, y, width, height; non-zero, 0 for a null rectangle
#trap
int rc_copy(struct RECT *destination, struct RECT *source);  // copy a rectangle; non-zero, 0 when either is null
#trap
int rc_move(struct RECT *rect, int dx, int dy);  // offset a rectangle by dx, dy; non-zero, 0 for a null rectangle
#trap
int rc_intersect(struct RECT *destination, struct RECT *a, struct RECT *b);  // intersection of two rectangles; 0 when empty
#trap
int rc_union(struct RECT *destination, struct RECT *a, struct RECT *b);  // smallest rectangle holding two rectangles; 0 when both are empty
#trap
int rc_inflate(struct RECT *rect, int dx, int dy);  // grow a rectangle by dx left and right, dy top and bottom; non-zero, 0 for a null rectangle
#trap
int rc_in(struct RECT *rect, int x, int y);  // 1 when (x, y) lies inside a rectangle
#trap
int rc_check(struct RECT *rect);  // 1 when a rectangle is empty

// ---- Strings and conversions (strings are code page 932)
#trap
int strlen(char *text);  // length of a string in bytes
#trap
int strclen(char *text);  // length of a string in characters (a double-byte character counts 1)
#trap
char *strcpy(char *destination, char *source);  // copy a string; returns the destination
#trap
char *strncpy(char *destination, char *source, int n);  // copy at most n bytes, never splitting a double-byte character
#trap
char *strcat(char *destination, char *source);  // append a string; returns the destination
#trap
int strcmp(char *a, char *b);  // compare strings by characters (double-byte as one unit)
#trap
int strcmpi(char *a, char *b);  // compare strings ignoring the case of single-byte letters
#trap
char *strlwr(char *text);  // convert a string to lower case in place; the string, or 0
#trap
char *strupr(char *text);  // convert a string to upper case in place; the string, or 0
#trap
char *strchr(char *text, int character);  // first occurrence of a character (double-byte: lead*256+trail), or 0
#trap
char *strtok(char *text, char *delimiters);  // next token of a string (0: go on with this thread's string), or 0
#trap
int strcspn(char *text, char *set);  // length of the leading part holding no character of a set
#trap
int strspn(char *text, char *set);  // length of the leading part made only of characters of a set
#trap
char *strstr(char *text, char *pattern);  // first occurrence of a substring on character boundaries, or 0
#trap
char *strpbrk(char *text, char *set);  // first character that belongs to a set, or 0
#trap
char *strdup(char *text);  // heap copy of a string, or 0
#trap
char *strndup(char *text, int n);  // heap copy of at most n bytes of a string (n unsigned), or 0
#trap
int strtol(char *text, char **end, int base);  // parse a signed integer (string, end address or 0, base)
#trap
unsigned strtoul(char *text, char **end, int base);  // parse an unsigned integer (string, end address or 0, base)
#trap
float strtof(char *text, char **end);  // parse a float (string, end address or 0)
#trap
int sprintf(/* char *buffer, char *format, ... */);  // format into a buffer as C sprintf does (a double takes 2 words); bytes
#trap
int splitpath(char *path, char *drive, char *directory, char *name, char *extension);  // split a path into drive, directory, name and extension; 1
#trap
int makepath(char *path, char *drive, char *directory, char *name, char *extension);  // join drive, directory, name and extension into a path; 1
#trap
int hash32(char *text);  // Adler-32 of a string with A starting at 0; 0 for null or empty

// ---- Directories and files
#trap
int dir_getpath(int folder, char *buffer);  // system folder path by folder code, with a separator; its length or 0
#trap
int dir_getcur(char *buffer);  // current directory with a trailing separator; its length, or 0
#trap
int dir_setcur(char *path);  // change the current directory; 1 or 0
#trap
int dir_create(char *path);  // create a directory; 1 or 0
#trap
int dir_delete(char *path);  // remove an empty directory; 1 or 0
#trap
int file_copy(char *source, char *destination, int fail_if_exists);  // copy a file (source, destination, fail if it exists); 1 or 0
#trap
int file_move(char *source, char *destination);  // move or rename a file; 1 or 0
#trap
int file_delete(char *path);  // delete a file; 1 or 0
#trap
int file_size(char *path);  // size of a file in bytes (low 32 bits), 0 when missing
#trap
int file_check(char *pattern);  // 1 when a file or directory matching a path or pattern exists
#trap
int file_getattr(char *path);  // Windows attribute bits of a file, or -1
#trap
int file_setattr(char *path, int attributes);  // set a file's Windows attribute bits; 1 or 0
#trap
int file_gettime(char *path, struct SYSTEMTIME *creation, struct SYSTEMTIME *access, struct SYSTEMTIME *write);  // read a file's creation, access, write times as local SYSTEMTIMEs; 1, 0 when the file cannot be opened
#trap
int file_settime(char *path, struct SYSTEMTIME *creation, struct SYSTEMTIME *access, struct SYSTEMTIME *write);  // set a file's creation, access, write times from local SYSTEMTIMEs; 1 or 0

// ---- System
#trap
int wallpaper(char *image, int style);  // set the desktop wallpaper to an image (style bit 0 tile, bit 1 stretch); 1
#trap
int shell(char *operation, char *file, char *parameters);  // open a file through the shell (operation, file, parameters); 1 or 0
#trap
int exec(char *command_line);  // start a program from a command line; 1 or 0
#trap
int getsystem(char *name);  // value of a named system variable (fullscreen, width, sp_count, ...); 0 for an unknown name
#trap
int setsystem(char *name, int value);  // set a named system variable; 1 when set
#trap
int mbox(int type, char *caption, char *text);  // show a message box (type bits, caption, text); the button pressed
#trap
int caption(char *text);  // set the frame window's title; 1 or 0

// ---- Plane filters
#trap
int freemap(int destination, int *quad, int source, struct RECT *rect, int key);  // map a source rectangle onto a quadrilateral by nearest pixel, keyed; 1, 0 when there is nothing to draw
#trap
int smooth(int destination, struct RECT *destination_rect, int source, struct RECT *source_rect, int key);  // bilinear scale of a source rectangle into a destination rectangle; 1, 0 when there is nothing to draw
#trap
int rotate(int destination, struct RECT *destination_rect, int source, struct RECT *source_rect, int angle, int key);  // draw a source rectangle rotated (2048ths) about the destination centre; 1, 0 when there is nothing to draw
#trap
int tiled(int destination, struct RECT *destination_rect, int source, struct RECT *source_rect, int angle, int zoom);  // fill a rectangle with the source tiled, rotated and zoomed (16.16); 1, 0 when there is nothing to draw
#trap
int scroll(int slot, struct RECT *rect, int dx, int dy);  // shift a rectangle's contents cyclically by dx, dy; 1, 0 when there is nothing to draw
#trap
int noise(int slot, struct RECT *rect, int amount);  // brighten random pixels of a rectangle by an amount; 1, 0 when there is nothing to draw
#trap
int slice(int slot, struct RECT *rect, int amount);  // shift each row of a rectangle sideways by a random amount; 1, 0 when there is nothing to draw
#trap
int gradation(int destination, int x, int y, int source, struct RECT *rect);  // write the four-neighbour average of a source rectangle at (x, y); 1, 0 when there is nothing to draw
#trap
int mosaic(int destination, int x, int y, int source, struct RECT *rect, int block_width, int block_height);  // write a block mosaic of a source rectangle at (x, y); 1, 0 when there is nothing to draw
#trap
int monotone(int slot, struct RECT *rect, int colour1, int colour2);  // map brightness onto a ramp between two colours; 1, 0 when there is nothing to draw
#trap
int blur(int destination, int x, int y, int source, struct RECT *rect, int n);  // box blur of radius |n| along rows (n > 0) or columns (n < 0) at (x, y); 1, 0 when there is nothing to draw
#trap
int fire(int slot, struct RECT *rect);  // advance the fire effect one step in a rectangle; 1, 0 when there is nothing to draw

// ---- Effect objects
#trap
struct EFFECT *ef_init(int effect, int destination, struct RECT *destination_rect, int source, struct RECT *source_rect);  // create a mesh effect in slot 0..7 (dst, rect, src, rect); address or 0
#trap
int ef_free(int effect);  // free an effect object; 1, 0 for a slot above 7
#trap
int ef_copy(int effect);  // render an effect object's current grid; 1, 0 without an object
#trap
int ef_info(int effect, struct EFFECTINFO *info);  // write an effect's grid columns, rows and grid address; 1 or 0
#trap
int ef_rotate(int effect, int cx, int cy, int zoom, int angle);  // fill the effect grid with rotation and zoom about (cx, cy); render; 1, 0 without an object
#trap
int ef_land(int effect, int scale, int yaw, int pitch);  // fill the effect grid with a perspective floor; render; 1, 0 without an object
#trap
int ef_ball(int effect, int scale, int angle_b, int angle_c);  // fill the effect grid with a sphere; render; 1, 0 without an object
#trap
int ef_whirl(int effect, int strength);  // fill the effect grid with a whirl of a strength; render; 1, 0 without an object
#trap
int ef_raster(int effect, int phase, int period, int amplitude);  // fill the effect grid with a horizontal wave (phase, period, amplitude); 1, 0 without an object
#trap
int ef_blob(int effect, int x, int y, int radius, int depth);  // drop a bump into the effect's water (negative x or y: random place); 1, 0 without an object
#trap
int ef_water(int effect);  // advance the effect's water one step, fill the grid and render; 1, 0 without an object

// ---- Typed-character ring
#trap
int key_init();  // empty the typed-character ring; 1
#trap
int key_get();  // next typed byte, sign-extended; 0 when the ring is empty

// ---- Network
#trap
int net_open(char *host, int port);  // connect a TCP client to host:port, or listen on port for a null host; 1 when started, else 0
#trap
int net_close();  // end the network link and wait for its thread; 1
#trap
int net_send(int client, void *data, int length);  // queue bytes for a client slot or the server; bytes accepted, or -1
#trap
int net_recv(int client, void *buffer, int length);  // take received bytes from a client slot or the server; count, or -1
#trap
int net_state();  // 1 server running or client connected, 2 connecting, else 0

// ---- Checksums
#trap
int crc16(void *data, int length);  // CRC-16 (0x1021, init 0xFFFF), complemented; high 16 bits all ones
#trap
int crc32(void *data, int length);  // CRC-32 (0x04C11DB7, MSB first, unreflected), complemented

// ---- Dynamic libraries
#trap
int dll_load(char *library);  // load a dynamic library; its number 0..255, or -1
#trap
int dll_unload(int library);  // unload a dynamic library by number; 1, 0 when not loaded
#trap
void *dll_proc(int library, char *name);  // address of a library's exported function, or 0
#trap
int dll_call(/* void *function, ... */);  // call a native function address with the remaining argument words; the function's result, or 0

// ---- Debug output
#trap
int log_clear();  // clear the debug output list; 0 without a debug window
#trap
int log_out(/* char *format, ... */);  // add a printf-formatted line to the debug output; 0 without a window
