// INI files with the private-profile rules, read and written over the file's own bytes.
// The document is kept as the exact bytes of the file and parsed line by line on each query,
// so writing a key touches only the one line it replaces or the lines it adds; every other
// byte, code page 932 text and stray binary included, is written back unchanged.
// Invariants: a line ends at LF; a CR just before that LF (or at the end of the file) belongs to
// the line ending, not the text. Names compare with ASCII case folded only outside double-byte
// characters, and the scans for ']' and '=' step over double-byte characters, so a trail byte
// (0x5D in ‐, 0x41–0x5A in many kanji) is never taken for syntax or folded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal up to ASCII case; both bytes of a double-byte character compare exactly.
bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    std::size_t n = char_length(a, i);
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (fold(a[i]) != fold(b[i])) {
      return false;
    }
    i += n;
  }
  return true;
}

// Position of the first single-byte `c` in `s`, stepping over double-byte characters.
std::size_t find_char(std::string_view s, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); i += char_length(s, i))
    if (s[i] == c && char_length(s, i) == 1) return i;
  return std::string_view::npos;
}

struct Line {
  std::size_t begin;  // first byte of the text
  std::size_t end;    // one past the text: the line ending [end, next) follows
  std::size_t next;   // first byte of the following line, or the document size
};

Line line_at(std::string_view text, std::size_t begin) {
  std::size_t lf = text.find('\n', begin);
  std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
  if (end > begin && text[end - 1] == '\r') --end;
  return {begin, end, next};
}

enum class LineKind { other, section, key };

struct ParsedLine {
  LineKind kind = LineKind::other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed and unquoted
};

ParsedLine parse_line(std::string_view line) {
  ParsedLine parsed;
  std::size_t first = 0;
  while (first < line.size() && is_blank(line[first])) ++first;
  if (first < line.size() && line[first] == '[') {
    // A header missing its ']' still opens a section, named by the rest of the line: a
    // damaged header must not pour its keys into the section above it.
    std::size_t close = find_char(line, ']', first + 1);
    if (close == std::string_view::npos) close = line.size();
    parsed.kind = LineKind::section;
    parsed.name = trim_blanks(line.substr(first + 1, close - first - 1));
    return parsed;
  }
  std::size_t eq = find_char(line, '=');
  if (eq == std::string_view::npos) return parsed;
  parsed.kind = LineKind::key;
  parsed.name = trim_blanks(line.substr(0, eq));
  std::string_view value = trim_blanks(line.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  parsed.value = value;
  return parsed;
}

// The first section matching a name: its header, the line of its last key (the header itself
// when it has none) and the first line whose key matches. Its body ends at the next header.
struct SectionSpan {
  Line header;
  Line last_key;
  std::optional<Line> key;  // the first line whose key matches, when asked for one
  std::string_view key_spelling;
};

std::optional<SectionSpan> find_section(std::string_view text, std::string_view section, std::string_view key) {
  std::optional<SectionSpan> span;
  for (std::size_t pos = 0; pos < text.size();) {
    Line line = line_at(text, pos);
    pos = line.next;
    ParsedLine parsed = parse_line(text.substr(line.begin, line.end - line.begin));
    if (parsed.kind == LineKind::section) {
      if (span) break;  // only the first matching section counts
      if (names_equal(parsed.name, section)) span = SectionSpan{line, line, std::nullopt, {}};
    } else if (parsed.kind == LineKind::key && span) {
      span->last_key = line;
      if (!span->key && names_equal(parsed.name, key)) {
        span->key = line;
        span->key_spelling = parsed.name;
      }
    }
  }
  return span;
}

// Calls `on_key` for each key line of the first section matching `section`, in order, while it
// returns true.
template <class OnKey>
void for_each_key(std::string_view text, std::string_view section, OnKey on_key) {
  bool in_section = false;
  for (std::size_t pos = 0; pos < text.size();) {
    Line line = line_at(text, pos);
    pos = line.next;
    ParsedLine parsed = parse_line(text.substr(line.begin, line.end - line.begin));
    if (parsed.kind == LineKind::section) {
      if (in_section) return;  // only the first matching section counts
      in_section = names_equal(parsed.name, section);
    } else if (parsed.kind == LineKind::key && in_section && !on_key(parsed)) {
      return;
    }
  }
}

// Line breaks in a written name or value would forge lines of their own: keep the first line.
std::string_view first_line(std::string_view s) { return s.substr(0, s.find_first_of("\r\n")); }

enum class ReadResult { ok, absent, failed };

ReadResult read_file(const std::string& path, std::string& out) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::absent : ReadResult::failed;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      close(fd);
      out.clear();
      return ReadResult::failed;
    }
  }
  close(fd);
  return ReadResult::ok;
}

}  // namespace

IniFile IniFile::parse(std::string_view bytes) {
  IniFile file;
  file.text_.assign(bytes);
  return file;
}

IniFile IniFile::load(const std::string& host_path) {
  IniFile file;
  read_file(host_path, file.text_);
  return file;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  std::optional<std::string> value;
  for_each_key(text_, section, [&](const ParsedLine& line) {
    if (names_equal(line.name, key)) value = std::string(line.value);
    return !value;
  });
  return value;
}

// New lines go after the section's last key line, so that blank lines and comments closing the
// section (usually a separator before the next header) stay below it; a section without keys
// gets the new key right under its header. A missing section is appended at the end.
void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  section = first_line(section);
  key = first_line(key);
  value = first_line(value);

  // The document's own line ending, judged by its first line; CRLF when it has none yet.
  std::size_t lf = text_.find('\n');
  const std::string_view eol = lf != std::string::npos && (lf == 0 || text_[lf - 1] != '\r') ? "\n" : "\r\n";
  // Before appending after a last line that has no line ending, end that line (completing a
  // CR already there rather than adding a second one).
  auto end_last_line = [&] {
    if (text_.empty() || text_.back() == '\n') return;
    if (text_.back() == '\r')
      text_ += '\n';
    else
      text_ += eol;
  };

  std::optional<SectionSpan> span = find_section(text_, section, key);
  if (span && span->key) {
    std::string line(span->key_spelling);
    line += '=';
    line += value;
    text_.replace(span->key->begin, span->key->end - span->key->begin, line);
    return;
  }
  std::string added;
  if (!span) added.append("[").append(section).append("]").append(eol);
  added.append(key).append("=").append(value).append(eol);
  std::size_t at = span ? span->last_key.next : text_.size();
  if (at == text_.size()) {
    end_last_line();
    text_ += added;
  } else {
    text_.insert(at, added);
  }
}

bool IniFile::save(const std::string& host_path) const { return write_file_atomically(host_path, text_); }

void IniFile::remove_key(std::string_view section, std::string_view key) {
  std::optional<SectionSpan> span = find_section(text_, section, key);
  if (span && span->key) text_.erase(span->key->begin, span->key->next - span->key->begin);
}

void IniFile::remove_section(std::string_view section) {
  std::optional<SectionSpan> span = find_section(text_, section, {});
  if (!span) return;
  // The body runs to the next header (or the end), comments and blank lines inside it included.
  std::size_t end = span->header.next;
  while (end < text_.size()) {
    Line line = line_at(text_, end);
    if (parse_line(std::string_view(text_).substr(line.begin, line.end - line.begin)).kind == LineKind::section) break;
    end = line.next;
  }
  text_.erase(span->header.begin, end - span->header.begin);
}

std::vector<std::string> IniFile::section_names() const {
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos < text_.size();) {
    Line line = line_at(text_, pos);
    pos = line.next;
    ParsedLine parsed = parse_line(std::string_view(text_).substr(line.begin, line.end - line.begin));
    if (parsed.kind == LineKind::section) names.emplace_back(parsed.name);
  }
  return names;
}

std::vector<std::string> IniFile::key_names(std::string_view section) const {
  std::vector<std::string> names;
  for_each_key(text_, section, [&](const ParsedLine& line) {
    names.emplace_back(line.name);
    return true;
  });
  return names;
}

std::int32_t ini_parse_int(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && is_blank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  std::uint32_t n = 0;  // unsigned, so overflow wraps modulo 2^32 like a 32-bit register
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    n = n * 10u + static_cast<std::uint32_t>(value[i] - '0');
  if (negative) n = 0u - n;
  return static_cast<std::int32_t>(n);
}

std::string ini_cut_string(std::string_view value, std::size_t buffer_size) {
  if (buffer_size == 0) return {};
  std::string_view kept = value.substr(0, std::min(value.size(), buffer_size - 1));
  std::size_t last = 0;  // start of the last character of `kept`
  for (std::size_t i = 0; i < kept.size(); i += char_length(kept, i)) last = i;
  if (!kept.empty() && last == kept.size() - 1 && is_lead_byte(static_cast<std::uint8_t>(kept[last])))
    kept.remove_suffix(1);
  return std::string(kept);
}

std::string ini_read_string(const std::string& host_path, std::string_view section, std::string_view key,
                            std::string_view fallback, std::size_t buffer_size) {
  std::optional<std::string> value = IniFile::load(host_path).get(section, key);
  return ini_cut_string(value ? std::string_view(*value) : fallback, buffer_size);
}

std::int32_t ini_read_int(const std::string& host_path, std::string_view section, std::string_view key,
                          std::int32_t fallback) {
  std::optional<std::string> value = IniFile::load(host_path).get(section, key);
  return value ? ini_parse_int(*value) : fallback;
}

bool ini_edit(const std::string& host_path, const std::function<void(IniFile&)>& edit) {
  // A file that exists but cannot be read is left alone: writing our one change over it would
  // lose everything else in it.
  std::string bytes;
  if (read_file(host_path, bytes) == ReadResult::failed) return false;
  IniFile file = IniFile::parse(bytes);
  edit(file);
  return file.save(host_path);
}

bool ini_write_string(const std::string& host_path, std::string_view section, std::string_view key,
                      std::string_view value) {
  return ini_edit(host_path, [&](IniFile& file) { file.set(section, key, value); });
}

}  // namespace vorane::platform
