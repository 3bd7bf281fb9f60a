// The window system's message box: SDL's modal box, the sink a windowed run installs. Where no
// box can be shown (no window system reachable) the text goes to the stderr line instead.
//
// A box belongs to the frame window while one exists, so that it comes up in front of it,
// full screen too. The box runs on a thread of its own and its caller waits for the answer or
// for cancel_message_boxes (an ending signal), which answers OK at once. SDL shows an X11 box
// from a child process that it waits for; a cancelled box's child is ended so that no box
// stays on the screen after the engine has gone.
#include "platform/sdl/sdl.h"
#include "platform/sdl/state.h"

#include <SDL.h>
#include <dirent.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace vorane::platform {
namespace {

// This file's part of the window system state.
detail::MessageBoxes& boxes = detail::g_sdl_state.boxes;

struct OpenBox {
  bool done = false;
  bool shown = false;
  int pressed = -1;
};

// Ends our child processes: the only children the engine has while a box is cancelled are
// the box processes.
void end_box_processes() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* stat = std::fopen(path, "r");
    if (!stat) continue;
    long parent = 0;
    // "pid (comm) state ppid": comm may hold spaces and parentheses; the last ')' ends it.
    char buffer[512];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
    std::fclose(stat);
    buffer[n] = '\0';
    if (const char* close = std::strrchr(buffer, ')')) std::sscanf(close + 1, " %*c %ld", &parent);
    if (parent == self) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  ::closedir(proc);
}

}  // namespace

void set_message_box_owner(const FrameWindow* window) {
  std::lock_guard lock(boxes.mutex);
  boxes.owner = window ? static_cast<SDL_Window*>(window->native()) : nullptr;
}

void cancel_message_boxes() {
  {
    std::lock_guard lock(boxes.mutex);
    boxes.cancelled = true;
  }
  boxes.changed.notify_all();
}

MessageAnswer show_window_message_box(std::string_view caption, std::string_view text, MessageButtons buttons) {
  {
    auto box = std::make_shared<OpenBox>();
    std::unique_lock lock(boxes.mutex);
    if (boxes.cancelled) return MessageAnswer::ok;
    SDL_Window* owner = boxes.owner;
    try {
      std::thread([box, owner, caption = std::string(caption), text = std::string(text), buttons] {
        const SDL_MessageBoxButtonData button_data[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
        };
        SDL_MessageBoxData data{};
        data.flags = buttons == MessageButtons::ok_cancel ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_ERROR;
        data.window = owner;
        data.title = caption.c_str();
        data.message = text.c_str();
        data.numbuttons = buttons == MessageButtons::ok_cancel ? 2 : 1;
        data.buttons = button_data;
        int pressed = -1;
        const bool shown = SDL_ShowMessageBox(&data, &pressed) == 0;
        {
          std::lock_guard done_lock(boxes.mutex);
          box->done = true;
          box->shown = shown;
          box->pressed = pressed;
        }
        boxes.changed.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      lock.unlock();
      return write_message_line(caption, text, buttons);
    }
    boxes.changed.wait(lock, [&] { return box->done || boxes.cancelled; });
    if (!box->done) {
      lock.unlock();
      end_box_processes();
      return MessageAnswer::ok;
    }
    if (box->shown) return box->pressed == 0 ? MessageAnswer::cancel : MessageAnswer::ok;
    // No window system reachable: the stderr line.
  }
  return write_message_line(caption, text, buttons);
}

}  // namespace vorane::platform
