// vorane.h: every built-in function, in table order. Include it before any other #trap
// directive: the n-th #trap of a compilation reaches built-in n.
#trap
// Each prototype is bound to the #trap just above it, so the lines must keep their order:
// inserting, dropping or swapping one moves every later name onto another built-in. A script's own
// #trap placed before this header shifts the whole table.
int jump(int p1);
#trap
int call(int p1);
#trap
int exit();
#trap
int setjmp(int p1);
#trap
int longjmp(int p1, int p2);
#trap
int thd_begin(int p1, int p2, int p3, int p4);
#trap
int thd_end(int p1);
#trap
int thd_suspend(int p1);
#trap
int thd_resume(int p1);
#trap
// main.c calls sleep(16) once a frame, after update(0). Its animation counts frames rather than
// reading a clock.
int sleep(int p1);
#trap
int ini_seti(int p1, int p2, int p3, int p4);
#trap
int ini_sets(int p1, int p2, int p3, int p4);
#trap
int ini_geti(int p1, int p2, int p3, int p4);
#trap
int ini_gets(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
int pal_map(int p1);
#trap
int pal_load(int p1, int p2, int p3, int p4);
#trap
int pal_set(int p1, int p2);
#trap
int pal_get(int p1);
#trap
int pal_sets(int p1, int p2, int p3);
#trap
int pal_gets(int p1, int p2, int p3);
#trap
int pal_change();
#trap
int getpixel(int p1, int p2, int p3);
#trap
int rgbtohsv(int p1);
#trap
int hsvtorgb(int p1);
#trap
int gclip(int p1, int p2);
#trap
int ginit();
#trap
// main.c calls it as galloc(slot, width, height, depth) before drawing into a slot. The sky, title
// and spark use 24; the emblem uses 32, and it is the one picture later drawn with gblita and an
// alpha blend.
int galloc(int p1, int p2, int p3, int p4);
#trap
int gfree(int p1);
#trap
int gload(int p1, int p2);
#trap
int gsave(int p1, int p2, int p3);
#trap
// The demo passes destination slot, x, y, source slot, 0 and &fade, an address arriving in an int
// parameter as addresses do throughout. fade.level runs 15, 21, … up to 249 at frame 39, then
// holds at 255.
int gcopy(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
// The second argument is the address of an int[4] holding left, top, right and bottom, filled by
// set_rect. The demo scales the 64-pixel spark by widening that rect to 64 + swing, e.g. 127
// pixels at swing 63.
int gblit(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
// Same order as gblit with one more argument: main.c passes frame * 8. With 2048 units to a turn
// (see tsin), that is one turn every 256 frames.
int gblita(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
// main.c calls gclear(slot, 0, 0) on the emblem and the spark before painting their shapes.
int gclear(int p1, int p2, int p3);
#trap
// As the demo uses it: slot, left, top, width, height, then colour with alpha in the top byte.
// draw_caption's box is 1160 wide from x = 60, so it ends at 1220, inside the 1280-pixel screen;
// its top byte is 0xB0 rather than 0xFF.
int gfill(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
// draw_title calls it as slot, x1, y1, x2, y2, colour. Each rule spans the 800-pixel width and
// moves 4 pixels vertically across it.
int gline(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
// The second argument is the address of interleaved x, y ints and the third is the point count.
// draw_emblem passes star[32] with 16, one pair per point.
int gpoly(int p1, int p2, int p3, int p4);
#trap
int gattach(int p1, int p2);
#trap
int gdetach(int p1);
#trap
int ggetpal(int p1, int p2, int p3, int p4);
#trap
int gsetpal(int p1, int p2, int p3, int p4);
#trap
int ginfo(int p1, int p2);
#trap
int dload(int p1, int p2, int p3, int p4, int p5);
#trap
int dcopy(int p1, int p2, int p3, int p4, int p5);
#trap
int p3d_tex(int p1);
#trap
int p3d_init(int slot, float focal, float near, float unused);
#trap
int p3d_uninit();
#trap
int p3d_load(int p1);
#trap
int p3d_free(int p1);
#trap
int p3d_clear();
#trap
int p3d_view(int p1, int p2);
#trap
int p3d_env(float red, float green, float blue);
#trap
int p3d_light(int light, float a, float b, float c);
#trap
int p3d_material(int p1, int p2, int p3);
#trap
int p3d_setobj(int p1, int p2, int p3);
#trap
int p3d_render();
#trap
int sp_flag(int p1);
#trap
int sp_init(int p1);
#trap
int sp_setbg(int p1);
#trap
int sp_getbg();
#trap
int sp_redraw(int p1);
#trap
int sp_set(int p1, int p2, int p3, int p4, int p5, int p6, int p7);
#trap
int sp_reset(int p1);
#trap
int sp_link(int p1, int p2);
#trap
int sp_unlink(int p1);
#trap
int sp_draw(int p1, int p2);
#trap
int sp_bgorg(int p1, int p2);
#trap
int sp_org(int p1, int p2, int p3);
#trap
int sp_sort(int p1, int p2);
#trap
int sp_rect(int p1, int p2);
#trap
int hit_init(int p1);
#trap
int hit_set(int p1, int p2, int p3, int p4, int p5);
#trap
int hit_reset(int p1);
#trap
int hit_check(int p1);
#trap
int hit_rect(int p1, int p2);
#trap
int hit_point(int p1, int p2, int p3);
#trap
int setorg(int p1, int p2);
#trap
int vpage(int p1);
#trap
int apage(int p1);
#trap
// main.c calls update(0) once a frame, after every draw into slot 0 and before sleep(16). The
// caption is drawn last, over the emblem and sparks.
int update(int p1);
#trap
int font_list(int p1, int p2);
#trap
int font_use(int p1);
#trap
// main.c fills a struct FONTDEF (height 32, style 16) and passes its address with 0 once, before
// the frame loop.
int font_set(int p1, int p2);
#trap
int font_get(int p1, int p2);
#trap
// Called as gtext(slot, x, y, 255, text) in draw_caption. The text buffer gains one character
// every two frames.
int gtext(int p1, int p2, int p3, int p4, int p5);
#trap
// An empty list, like sprintf, dll_call and log_out, fixes no parameters in C, so calls are not
// checked against a count.
int gtextf();
#trap
int drt_init();
#trap
int drt_set(int p1);
#trap
int drt_copy(int p1, int p2, int p3, int p4, int p5);
#trap
int midi_load(int p1);
#trap
int midi_free();
#trap
int midi_play(int p1);
#trap
int midi_stop(int p1);
#trap
int midi_pause();
#trap
int midi_replay();
#trap
int midi_setvol(int p1);
#trap
int midi_getvol();
#trap
int midi_isplay();
#trap
int midi_getpos();
#trap
int midi_repeat(int p1);
#trap
int snd_load(int p1, int p2);
#trap
int snd_loads(int p1, int p2);
#trap
int snd_free(int p1);
#trap
int snd_play(int p1, int p2);
#trap
int snd_stop(int p1);
#trap
int snd_pause(int p1);
#trap
int snd_replay(int p1);
#trap
int snd_setvol(int p1, int p2);
#trap
int snd_getvol(int p1);
#trap
int snd_setpan(int p1, int p2);
#trap
int snd_getpan(int p1);
#trap
int snd_setfreq(int p1, int p2);
#trap
int snd_getfreq(int p1);
#trap
int snd_isplay(int p1);
#trap
int snd_setloop(int p1, int p2);
#trap
int snd_setpos(int p1, int p2);
#trap
int snd_getpos(int p1);
#trap
int snd_getlen(int p1);
#trap
int snd_gettext(int p1, int p2);
#trap
int snd_setmargin(int p1);
#trap
int snd_setchorus(int p1, int p2);
#trap
int snd_setcompressor(int p1, int p2);
#trap
int snd_setdistortion(int p1, int p2);
#trap
int snd_setecho(int p1, int p2);
#trap
int snd_setflanger(int p1, int p2);
#trap
int snd_setgargle(int p1, int p2);
#trap
int snd_setparameq(int p1, int p2);
#trap
int snd_setreverb(int p1, int p2);
#trap
int cd_play(int p1, int p2);
#trap
int cd_stop(int p1);
#trap
int cd_pause();
#trap
int cd_replay();
#trap
int cd_setvol(int p1);
#trap
int cd_getvol();
#trap
int cd_isplay();
#trap
int cd_getpos(int p1);
#trap
int cd_getlen(int p1);
#trap
int cd_repeat(int p1);
#trap
int cd_eject();
#trap
int media_open(int p1);
#trap
int media_close();
#trap
int media_play();
#trap
int media_stop();
#trap
int media_pause();
#trap
int media_replay();
#trap
int media_isplay();
#trap
int media_repeat(int p1);
#trap
int media_size(int p1);
#trap
int media_setvol(int p1);
#trap
int getkey(int p1);
#trap
int getjoy(int p1, int p2);
#trap
int getmouse(int p1);
#trap
int getpoint(int p1);
#trap
int cur_set(int p1);
#trap
int cur_clip(int p1);
#trap
int cur_setpos(int p1, int p2);
#trap
int getcount(int p1);
#trap
int setcount(int p1, int p2);
#trap
int gettime(int p1);
#trap
int fps();
#trap
int reg_new(int p1);
#trap
int reg_free(int p1);
#trap
int reg_search(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
int reg_match(int p1, int p2, int p3, int p4, int p5);
#trap
int match_new();
#trap
int match_free(int p1);
#trap
int match_clear(int p1);
#trap
int pack_save(int p1, int p2, int p3);
#trap
int pack_open(int p1);
#trap
int pack_close(int p1);
#trap
int pack_read(int p1, int p2, int p3);
#trap
int pack_seek(int p1, int p2, int p3);
#trap
int pack_size(int p1);
#trap
int fopen(int p1, int p2);
#trap
int fclose(int p1);
#trap
int fread(int p1, int p2, int p3, int p4);
#trap
int fwrite(int p1, int p2, int p3, int p4);
#trap
int fseek(int p1, int p2, int p3);
#trap
int ftell(int p1);
#trap
int fgets(int p1, int p2, int p3);
#trap
int fputs(int p1, int p2);
#trap
int sysfile(int p1, int p2, int p3);
#trap
int sysio(int p1);
#trap
int mload(int p1, int p2, int p3);
#trap
int malloc(int p1);
#trap
int realloc(int p1, int p2);
#trap
int free(int p1);
#trap
int memcpy(int p1, int p2, int p3);
#trap
int memmove(int p1, int p2, int p3);
#trap
// draw_caption zeroes all 128 bytes of its buffer before strncpy. The copied prefix is at most 199
// / 2 + 1 = 100 bytes, so a zero always follows it.
int memset(int p1, int p2, int p3);
#trap
int memcmp(int p1, int p2, int p3);
#trap
int memswap(int p1, int p2, int p3);
#trap
int srand(int p1);
#trap
int rand();
#trap
int abs(int p1);
#trap
int sgn(int p1);
#trap
// draw_emblem multiplies the result by a radius and shifts right by 16, so it carries 16 fraction
// bits. It steps k * 128 for points 1/16 of a turn apart, making a full turn 2048 units: k = 4
// gives 512, a quarter turn.
int tsin(int p1);
#trap
// Same units as tsin. In draw_emblem, x = 128 + (tcos(a) * r >> 16) sets each point's horizontal
// offset from the centre of the 256-pixel picture.
int tcos(int p1);
#trap
int tatan(int p1, int p2);
#trap
float random();
#trap
float fabs(float x);
#trap
float sqrt(float x);
#trap
float pow(float x, float y);
#trap
float log(float x);
#trap
float exp(float x);
#trap
float floor(float x);
#trap
float ceil(float x);
#trap
float sin(float x);
#trap
float cos(float x);
#trap
float tan(float x);
#trap
float asin(float x);
#trap
float acos(float x);
#trap
float atan(float x);
#trap
int ftoa(char *buffer, float x);
#trap
float bezier(float p0, float p1, float p2, float t);
#trap
float neville(float a, float b, float c, float t);
#trap
float linear(float a, float b, float t);
#trap
int kf_setkey(int key, float x, float y);
#trap
int kf_calc(int p1, int p2);
#trap
int kf_getindex(int keys, int count, float x);
#trap
float kf_getkey(int keys, int count, float x, int type);
#trap
int find_first(int p1, int p2);
#trap
int find_next(int p1, int p2);
#trap
int find_close(int p1);
#trap
int rc_empty(int p1);
#trap
int rc_set(int p1, int p2, int p3, int p4, int p5);
#trap
int rc_setwh(int p1, int p2, int p3, int p4, int p5);
#trap
int rc_copy(int p1, int p2);
#trap
int rc_move(int p1, int p2, int p3);
#trap
int rc_intersect(int p1, int p2, int p3);
#trap
int rc_union(int p1, int p2, int p3);
#trap
int rc_inflate(int p1, int p2, int p3);
#trap
int rc_in(int p1, int p2, int p3);
#trap
int rc_check(int p1);
#trap
int strlen(int p1);
#trap
int strclen(int p1);
#trap
int strcpy(int p1, int p2);
#trap
int strncpy(int p1, int p2, int p3);
#trap
int strcat(int p1, int p2);
#trap
int strcmp(int p1, int p2);
#trap
int strcmpi(int p1, int p2);
#trap
int strlwr(int p1);
#trap
int strupr(int p1);
#trap
int strchr(int p1, int p2);
#trap
int strtok(int p1, int p2);
#trap
int strcspn(int p1, int p2);
#trap
int strspn(int p1, int p2);
#trap
int strstr(int p1, int p2);
#trap
int strpbrk(int p1, int p2);
#trap
int strdup(int p1);
#trap
int strndup(int p1, int p2);
#trap
int strtol(int p1, int p2, int p3);
#trap
int strtoul(int p1, int p2, int p3);
#trap
float strtof(char *text, int end);
#trap
int sprintf();
#trap
int splitpath(int p1, int p2, int p3, int p4, int p5);
#trap
int makepath(int p1, int p2, int p3, int p4, int p5);
#trap
int hash32(int p1);
#trap
int dir_getpath(int p1, int p2);
#trap
int dir_getcur(int p1);
#trap
int dir_setcur(int p1);
#trap
int dir_create(int p1);
#trap
int dir_delete(int p1);
#trap
int file_copy(int p1, int p2, int p3);
#trap
int file_move(int p1, int p2);
#trap
int file_delete(int p1);
#trap
int file_size(int p1);
#trap
int file_check(int p1);
#trap
int file_getattr(int p1);
#trap
int file_setattr(int p1, int p2);
#trap
int file_gettime(int p1, int p2, int p3, int p4);
#trap
int file_settime(int p1, int p2, int p3, int p4);
#trap
int wallpaper(int p1, int p2);
#trap
int shell(int p1, int p2, int p3);
#trap
int exec(int p1);
#trap
int getsystem(int p1);
#trap
int setsystem(int p1, int p2);
#trap
int mbox(int p1, int p2, int p3);
#trap
int caption(int p1);
#trap
int freemap(int p1, int p2, int p3, int p4, int p5);
#trap
int smooth(int p1, int p2, int p3, int p4, int p5);
#trap
int rotate(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
int tiled(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
int scroll(int p1, int p2, int p3, int p4);
#trap
int noise(int p1, int p2, int p3);
#trap
int slice(int p1, int p2, int p3);
#trap
int gradation(int p1, int p2, int p3, int p4, int p5);
#trap
int mosaic(int p1, int p2, int p3, int p4, int p5, int p6, int p7);
#trap
int monotone(int p1, int p2, int p3, int p4);
#trap
int blur(int p1, int p2, int p3, int p4, int p5, int p6);
#trap
int fire(int p1, int p2);
#trap
int ef_init(int p1, int p2, int p3, int p4, int p5);
#trap
int ef_free(int p1);
#trap
int ef_copy(int p1);
#trap
int ef_info(int p1, int p2);
#trap
int ef_rotate(int p1, int p2, int p3, int p4, int p5);
#trap
int ef_land(int p1, int p2, int p3, int p4);
#trap
int ef_ball(int p1, int p2, int p3, int p4);
#trap
int ef_whirl(int p1, int p2);
#trap
int ef_raster(int p1, int p2, int p3, int p4);
#trap
int ef_blob(int p1, int p2, int p3, int p4, int p5);
#trap
int ef_water(int p1);
#trap
int key_init();
#trap
int key_get();
#trap
int net_open(int p1, int p2);
#trap
int net_close();
#trap
int net_send(int p1, int p2, int p3);
#trap
int net_recv(int p1, int p2, int p3);
#trap
int net_state();
#trap
int crc16(int p1, int p2);
#trap
int crc32(int p1, int p2);
#trap
int dll_load(int p1);
#trap
int dll_unload(int p1);
#trap
int dll_proc(int p1, int p2);
#trap
int dll_call();
#trap
int log_clear();
#trap
// main.c passes it one string even though the list is empty; in C that list leaves the arguments
// unchecked.
int log_out();
