// Message boxes: SDL's modal box with a window system, one stderr line headless.
// Caption and text are UTF-8.
#include "platform/platform.h"

#include <SDL.h>

#include <cstdio>

namespace vorane::platform {
namespace {

// One stderr line per box: the text's line breaks become " | ".
void write_box_line(std::string_view caption, std::string_view text) {
  std::string line = std::string(caption) + ": ";
  for (char c : text) {
    if (c == '\n') line += " | ";
    else if (c != '\r') line += c;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons) {
  if (!reporter_options().headless) {
    const std::string caption_utf8(caption);
    const std::string text_utf8(text);
    const SDL_MessageBoxButtonData button_data[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    SDL_MessageBoxData data{};
    data.flags = buttons == MessageButtons::ok_cancel ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_ERROR;
    data.title = caption_utf8.c_str();
    data.message = text_utf8.c_str();
    data.numbuttons = buttons == MessageButtons::ok_cancel ? 2 : 1;
    data.buttons = button_data;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) == 0)
      return pressed == 0 ? MessageAnswer::cancel : MessageAnswer::ok;
    // No window system reachable: fall through to the headless form.
  }
  write_box_line(caption, text);
  return MessageAnswer::ok;
}

}  // namespace vorane::platform
