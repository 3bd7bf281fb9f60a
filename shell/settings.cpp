// The settings table built from settings.def, and reading, setting and printing by it.
#include "shell/shell.h"

#include <array>

namespace vorane::shell {
namespace {

// One entry per settings.def line, in its order: integer settings set int_member and leave
// string_member null with a buffer size of 0, string settings the reverse.
constexpr SettingInfo kSettings[] = {
#define SETTING_INT(section, key, member, fallback, meaning) {section, key, &Settings::member, nullptr, 0},
#define SETTING_STR(section, key, member, buffer, fallback, meaning) {section, key, nullptr, &Settings::member, buffer},
#include "shell/settings.def"
#undef SETTING_INT
#undef SETTING_STR
};

// Folds only 'A' to 'Z', so every other byte, code page 932 lead bytes included, must match
// exactly; "Screen" and "sCREEN" compare equal, and differing lengths fail before any byte is
// looked at.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::span<const SettingInfo> setting_table() { return kSettings; }

// A linear scan in table order; were two entries to match, the first would be returned.
const SettingInfo* find_setting(std::string_view section, std::string_view key) {
  for (const SettingInfo& info : kSettings)
    if (equal_ascii_nocase(info.section, section) && equal_ascii_nocase(info.key, key)) return &info;
  return nullptr;
}

// Only a null int_member selects the string branch, so each table entry must set exactly one of
// the two member pointers.
void assign_setting(Settings& settings, const SettingInfo& info, std::string_view text) {
  if (info.int_member) settings.*info.int_member = platform::ini_parse_int(text);
  else settings.*info.string_member = platform::ini_cut_string(text, info.buffer_size);
}

void read_settings(const platform::IniFile& file, Settings& settings) {
  for (const SettingInfo& info : kSettings)
    if (std::optional<std::string> text = file.get(info.section, info.key)) assign_setting(settings, info, *text);
}

std::string setting_text(const Settings& settings, const SettingInfo& info) {
  if (info.int_member) return std::to_string(settings.*info.int_member);
  return settings.*info.string_member;
}

}  // namespace vorane::shell
