// The window system's message box: SDL's modal box, the sink a windowed run installs. Where no
// box can be shown (no window system reachable) the text goes to the stderr line instead.
//
// A box belongs to the frame window while one exists, so that it comes up in front of it,
// full screen too. The box runs on a thread of its own and its caller waits for the answer or
// for cancel_message_boxes (an ending signal), which answers the default button at once. SDL
// shows an X11 box from a child process that it waits for; a cancelled box's child is ended so
// that no box stays on the screen after the engine has gone.
#include "platform/sdl/sdl.h"
#include "platform/sdl/state.h"

#include "platform/sdl/library.h"
#include <dirent.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorane::platform {
namespace {

// This file's part of the window system state.
detail::MessageBoxes& boxes = detail::g_sdl_state.boxes;

struct OpenBox {
  bool done = false;
  bool shown = false;
  int pressed = -1;  // the answer's number; -1 when the box was closed without a button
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

// SDL's flags show only error, warning and information; a question shows as information.
std::uint32_t sdl_icon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::error: return SDL_MESSAGEBOX_ERROR;
    case MessageIcon::warning: return SDL_MESSAGEBOX_WARNING;
    case MessageIcon::question:
    case MessageIcon::information: return SDL_MESSAGEBOX_INFORMATION;
    case MessageIcon::none: break;
  }
  return 0;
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

MessageAnswer show_window_message_box(std::string_view caption, std::string_view text, const MessageStyle& style) {
  const std::vector<MessageAnswer> answers = message_answers(style.buttons);
  const std::optional<MessageAnswer> on_escape = escape_answer(style.buttons);
  // Closing the box without a button: Escape's answer, or the default button's where Escape
  // has none.
  const MessageAnswer on_close = on_escape.value_or(default_answer(style));
  {
    auto box = std::make_shared<OpenBox>();
    std::unique_lock lock(boxes.mutex);
    if (boxes.cancelled) return default_answer(style);
    SDL_Window* owner = boxes.owner;
    try {
      std::thread([box, owner, caption = std::string(caption), text = std::string(text), style, answers, on_escape] {
        std::vector<SDL_MessageBoxButtonData> button_data;
        for (std::size_t i = 0; i < answers.size(); ++i) {
          std::uint32_t flags = 0;
          if (static_cast<int>(i) == style.default_button) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
          if (on_escape == answers[i]) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
          button_data.push_back({flags, static_cast<int>(answers[i]), answer_label(answers[i])});
        }
        SDL_MessageBoxData data{};
        data.flags = sdl_icon(style.icon) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
        data.window = owner;
        data.title = caption.c_str();
        data.message = text.c_str();
        data.numbuttons = static_cast<int>(button_data.size());
        data.buttons = button_data.data();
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
      return write_message_line(caption, text, style);
    }
    boxes.changed.wait(lock, [&] { return box->done || boxes.cancelled; });
    if (!box->done) {
      lock.unlock();
      end_box_processes();
      return default_answer(style);
    }
    if (box->shown) {
      for (MessageAnswer answer : answers)
        if (static_cast<int>(answer) == box->pressed) return answer;
      return on_close;
    }
    // No window system reachable: the stderr line.
  }
  return write_message_line(caption, text, style);
}

}  // namespace vorane::platform
