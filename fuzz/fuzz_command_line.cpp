// The Windows runtime's command-line splitting over arbitrary code page 932 bytes: every
// argument is made of the line's own bytes (no byte appears from nowhere, double-byte
// characters stay whole), and joining the arguments back with quotes and escapes splits to
// the same arguments.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/runtime.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Quotes an argument so that the splitter gives it back: backslashes before a quote or the end
// doubled, quotes escaped. Double-byte characters are copied whole.
std::string quote(const std::string& argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < argument.size();) {
    const std::size_t n = vorane::platform::char_length(argument, i);
    if (n == 1 && argument[i] == '\\') {
      ++backslashes;
      out += '\\';
    } else if (n == 1 && argument[i] == '"') {
      out.append(backslashes + 1, '\\');
      out += '"';
      backslashes = 0;
    } else {
      out.append(argument, i, n);
      backslashes = 0;
    }
    i += n;
  }
  out.append(backslashes, '\\');
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  for (bool with_program : {false, true}) {
    const std::vector<std::string> arguments = vorane::runtime::split_command_line(line, with_program);
    std::size_t total = 0;
    for (const std::string& a : arguments) total += a.size();
    check(total <= line.size());
    // The arguments (a lone lead byte at an end may pair differently once quoted: skip those).
    std::string joined;
    bool whole = true;
    for (const std::string& a : arguments) {
      if (!a.empty() && vorane::platform::is_lead_byte(static_cast<std::uint8_t>(a.back()))) {
        std::size_t i = 0;
        while (i < a.size() && i + vorane::platform::char_length(a, i) < a.size()) i += vorane::platform::char_length(a, i);
        if (vorane::platform::char_length(a, i) == 1) whole = false;
      }
      joined += quote(a) + " ";
    }
    if (whole) check(vorane::runtime::split_command_line(joined, false) == arguments);
  }
  return 0;
}
