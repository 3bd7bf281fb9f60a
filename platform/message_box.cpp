// Message boxes go to one sink: the window system's modal box in a windowed run (installed by
// the shell), otherwise one line on stderr. Caption and text are UTF-8. The style model (button
// sets, icons, answers) is the one every sink draws from.
#include "platform/platform.h"
#include "platform/state.h"

#include <atomic>
#include <cstdio>

namespace vorane::platform {

MessageStyle MessageStyle::from_type(std::uint32_t type) {
  MessageStyle style;
  // Each field is cut from its own bits: type 0x123 gives buttons 3 (yes, no, cancel), icon 2
  // (question) and default index 1, which selects "No".
  const std::uint32_t set = type & 0x0F;
  style.buttons = set <= 6 ? static_cast<MessageButtons>(set) : MessageButtons::ok;
  const std::uint32_t icon = (type >> 4) & 0x0F;
  style.icon = icon <= 4 ? static_cast<MessageIcon>(icon) : MessageIcon::none;
  const int default_button = static_cast<int>((type >> 8) & 0x03);
  // This line must come after the buttons are fixed, because the allowed range is the chosen set's
  // size; an index of 2 on a two-button set falls back to 0.
  style.default_button = default_button < static_cast<int>(message_answers(style.buttons).size()) ? default_button : 0;
  return style;
}

std::vector<MessageAnswer> message_answers(MessageButtons buttons) {
  using A = MessageAnswer;
  switch (buttons) {
    case MessageButtons::ok: return {A::ok};
    case MessageButtons::ok_cancel: return {A::ok, A::cancel};
    case MessageButtons::abort_retry_ignore: return {A::abort, A::retry, A::ignore};
    case MessageButtons::yes_no_cancel: return {A::yes, A::no, A::cancel};
    case MessageButtons::yes_no: return {A::yes, A::no};
    case MessageButtons::retry_cancel: return {A::retry, A::cancel};
    case MessageButtons::cancel_try_continue: return {A::cancel, A::try_again, A::continue_on};
  }
  // A value outside the named sets gets the OK set, so the list is never empty, which
  // default_answer's front() relies on.
  return {A::ok};
}

MessageAnswer default_answer(const MessageStyle& style) {
  const std::vector<MessageAnswer> answers = message_answers(style.buttons);
  const std::size_t index = static_cast<std::size_t>(style.default_button);
  // An index past the set's end, or a negative one wrapped to a huge size_t, answers the first
  // button.
  return index < answers.size() ? answers[index] : answers.front();
}

std::optional<MessageAnswer> escape_answer(MessageButtons buttons) {
  const std::vector<MessageAnswer> answers = message_answers(buttons);
  // Cancel wins wherever it sits: cancel_try_continue answers Cancel, while abort_retry_ignore and
  // yes_no give nullopt.
  for (MessageAnswer answer : answers)
    if (answer == MessageAnswer::cancel) return answer;
  if (buttons == MessageButtons::ok) return MessageAnswer::ok;
  return std::nullopt;
}

const char* answer_label(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::ok: return "OK";
    case MessageAnswer::cancel: return "Cancel";
    case MessageAnswer::abort: return "Abort";
    case MessageAnswer::retry: return "Retry";
    case MessageAnswer::ignore: return "Ignore";
    case MessageAnswer::yes: return "Yes";
    case MessageAnswer::no: return "No";
    case MessageAnswer::try_again: return "Try Again";
    case MessageAnswer::continue_on: return "Continue";
  }
  return "OK";
}

MessageAnswer write_message_line(std::string_view caption, std::string_view text, const MessageStyle& style) {
  std::string line = std::string(caption) + ": ";
  for (char c : text) {
    // A CR is dropped and each LF becomes " | ", so "a\r\nb" prints as "Caption: a | b" on one
    // line.
    if (c == '\n') line += " | ";
    else if (c != '\r') line += c;
  }
  line += '\n';
  // The write uses an explicit length, so the whole line goes out even if it holds NUL bytes.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return default_answer(style);
}

void set_message_sink(MessageSink sink) { detail::g_state.message_sink.store(sink); }

MessageAnswer message_box(std::string_view caption, std::string_view text, const MessageStyle& style) {
  const MessageSink sink = detail::g_state.message_sink.load();
  // A null sink, whether it was never set or set_message_sink(nullptr) was called, falls back to
  // the stderr line.
  return (sink ? sink : write_message_line)(caption, text, style);
}

}  // namespace vorane::platform
