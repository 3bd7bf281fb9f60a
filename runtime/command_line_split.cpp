// Splitting a command line as the Windows C runtime does for a program's argv. The program
// name runs to the first blank, or between a pair of quotes with no escapes. After it, blanks
// separate arguments outside quotes; 2n backslashes before a quote give n backslashes and the
// quote opens or closes quoting, 2n + 1 give n and a literal quote; a doubled quote inside
// quotes is a literal quote; other backslashes are literal. Text is code page 932, so a 0x5C
// trail byte (表, ソ, 能) is part of its character, never a backslash.
#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> split_command_line(std::string_view line, bool with_program) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < line.size() && is_blank(line[i])) ++i;
  };
  skip_blanks();
  if (with_program && i < line.size()) {
    std::string program;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      program = line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      while (i < line.size() && !is_blank(line[i])) {
        const std::size_t n = platform::char_length(line, i);
        program.append(line.substr(i, n));
        i += n;
      }
    }
    arguments.push_back(std::move(program));
    skip_blanks();
  }
  while (i < line.size()) {
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      const std::size_t n = platform::char_length(line, i);
      if (n == 2) {
        argument.append(line.substr(i, 2));
        i += 2;
        continue;
      }
      if (line[i] == '\\') {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
        if (i < line.size() && line[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(backslashes, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument += line[i++];
    }
    arguments.push_back(std::move(argument));
    skip_blanks();
  }
  return arguments;
}

}  // namespace vorane::runtime
