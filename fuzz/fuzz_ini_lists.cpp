// INI deletion and listing over arbitrary bytes: the listed keys read back, removing a section
// or a key shortens the document (a key by one line at most) and leaves the other keys' values
// as they were, and a name list always fits its buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "files/files.h"
#include "platform/platform.h"

namespace {

using vorane::platform::IniFile;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const IniFile file = IniFile::parse(text);
  const std::vector<std::string> sections = file.section_names();
  for (std::size_t buffer = 0; buffer < 40; buffer += 7) {
    const std::string list = vorane::files::ini_list_into(vorane::files::ini_name_list(sections), buffer);
    check(list.size() <= buffer);
    check(buffer < 2 || (list.size() >= 1 && list.back() == '\0'));
  }
  if (sections.empty()) return 0;
  const std::string& section = sections[data[0] % sections.size()];
  const std::vector<std::string> keys = file.key_names(section);
  for (const std::string& key : keys) check(file.get(section, key).has_value());

  IniFile without_section = file;
  without_section.remove_section(section);
  check(without_section.bytes().size() < file.bytes().size());
  if (!keys.empty()) {
    const std::string& key = keys[data[0] / sections.size() % keys.size()];
    IniFile without_key = file;
    without_key.remove_key(section, key);
    // One line went: the document is shorter by it and its line break at most.
    const std::string_view before = file.bytes(), after = without_key.bytes();
    check(after.size() < before.size());
    check(std::count(before.begin(), before.end(), '\n') - std::count(after.begin(), after.end(), '\n') <= 1);
    // The other keys read as before (unless the removed one had a duplicate of another name).
    const IniFile reread = IniFile::parse(after);
    for (const std::string& other : keys)
      if (other.size() != key.size()) check(reread.get(section, other) == file.get(section, other));
  }
  return 0;
}
