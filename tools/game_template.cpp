// The files of a new game folder: its configuration and a start script that shows a title card.
// Both are code page 932 text, as the engine reads them; the name is the only text that is not
// ASCII, and the name rules (new_command.cpp) keep it free of what would break a quoted string
// or an INI line.
#include <string>

#include "tools/tools.h"

namespace vorane::tools {

std::string new_game_config(const std::string& name) {
  return "; " + name +
         "'s configuration: `vorane FOLDER` reads it when it runs this game folder.\n"
         "; `vorane --print-config FOLDER` shows every setting; vorane(1) says what they mean.\n"
         "[General]\n"
         "Title=" + name + "\n"
         "; 3: plain files in this folder first, then .bin archives (1 would read archives only).\n"
         "FileSystem=3\n"
         "; The window placement is written back to configure.cfg beside this file; with Company\n"
         "; and Product set it goes to $XDG_CONFIG_HOME/Company/Product/configure.cfg instead.\n"
         ";Company=\n"
         ";Product=\n"
         "\n"
         "[Screen]\n"
         "Width=1280\n"
         "Height=720\n"
         "Depth=24\n";
}

std::string new_game_main_script(const std::string& name) {
  return "// " + name +
         "'s start script: vorane compiles and runs it when the game starts. It draws a title\n"
         "// card on the view page (plane 0), shows it, and waits for a key or five seconds.\n"
         "// vorane.h beside it declares every built-in (`vorane-tool header` prints it anew).\n"
         "#include \"vorane.h\"\n"
         "\n"
         "#define TITLE \"" + name + "\"\n"
         "#define WHITE 255       // text colours are display palette entries (3-3-2 at start)\n"
         "#define LIGHT_GREY 219\n"
         "#define ANTIALIASED 16\n"
         "\n"
         "char font[48];  // a font definition: face, height at byte 32, style at byte 40\n"
         "char keys[256];\n"
         "\n"
         "// 1 while any key is held (the high bit of its state byte).\n"
         "int any_key() {\n"
         "  int i;\n"
         "  getkey(keys);\n"
         "  for (i = 0; i < 256; i++)\n"
         "    if (keys[i] & 0x80) return 1;\n"
         "  return 0;\n"
         "}\n"
         "\n"
         "int text(int x, int y, int height, int colour, char *words) {\n"
         "  font_get(0, font);\n"
         "  *(int *)(font + 32) = height;\n"
         "  *(int *)(font + 40) = ANTIALIASED;\n"
         "  font_set(0, font);\n"
         "  return gtext(0, x, y, colour, words);\n"
         "}\n"
         "\n"
         "int main() {\n"
         "  int waited;\n"
         "  log_out(\"%s: showing the title card\", TITLE);\n"
         "  // Paint colours are 0xAARRGGBB; AA = 0xFF is opaque.\n"
         "  gfill(0, 0, 0, 1280, 720, 0xFF1C2438);\n"
         "  gfill(0, 240, 200, 800, 320, 0xFF5078C0);\n"
         "  gfill(0, 248, 208, 784, 304, 0xFF10182C);\n"
         "  text(288, 260, 64, WHITE, TITLE);\n"
         "  text(288, 440, 24, LIGHT_GREY, \"Press any key\");\n"
         "  update(0);\n"
         "  for (waited = 0; waited < 5000 && !any_key(); waited += 20) sleep(20);\n"
         "  return 0;\n"
         "}\n";
}

}  // namespace vorane::tools
