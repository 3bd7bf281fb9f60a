// Message boxes go to one sink: the window system's modal box in a windowed run (installed by
// the shell), otherwise one line on stderr. Caption and text are UTF-8.
#include "platform/platform.h"
#include "platform/state.h"

#include <atomic>
#include <cstdio>

namespace vorane::platform {
MessageAnswer write_message_line(std::string_view caption, std::string_view text, MessageButtons) {
  std::string line = std::string(caption) + ": ";
  for (char c : text) {
    if (c == '\n') line += " | ";
    else if (c != '\r') line += c;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return MessageAnswer::ok;
}

void set_message_sink(MessageSink sink) { detail::g_state.message_sink.store(sink); }

MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons) {
  const MessageSink sink = detail::g_state.message_sink.load();
  return (sink ? sink : write_message_line)(caption, text, buttons);
}

}  // namespace vorane::platform
