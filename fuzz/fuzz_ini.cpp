// INI reader and writer over arbitrary bytes. The first input byte chooses the section and key
// to write, the rest is the document. After one write: the written value reads back, every
// other probed value reads as before, and the only bytes of the old document that changed lie
// inside one line (the replaced one); insertions and appends change none.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

using vorane::platform::IniFile;

// Distinct under ASCII case folding; code page 932 names with trail bytes 'J', 'O' and ']'.
constexpr std::string_view kSections[] = {"", "a", "General", "\x83\x4a", "A\x81\x5d" "B"};
constexpr std::string_view kKeys[] = {"a", "k", "\x96\xbc\x91\x4f", ""};
constexpr std::size_t kSectionCount = std::size(kSections);
constexpr std::size_t kKeyCount = std::size(kKeys);
// Holds a '=' and a 0x5C trail byte; no blanks or quotes at its ends, so it reads back as is.
constexpr std::string_view kValue = "1\x95\x5c=2";

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t written_section = data[0] % kSectionCount;
  const std::size_t written_key = data[0] / kSectionCount % kKeyCount;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const IniFile before = IniFile::parse(text);
  std::optional<std::string> probes[kSectionCount][kKeyCount];
  for (std::size_t s = 0; s < kSectionCount; ++s)
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      probes[s][k] = before.get(kSections[s], kKeys[k]);
      if (probes[s][k]) {
        vorane::platform::ini_parse_int(*probes[s][k]);
        std::string cut = vorane::platform::ini_cut_string(*probes[s][k], data[0]);
        check(data[0] == 0 ? cut.empty() : cut.size() < data[0]);
      }
    }

  IniFile after = before;
  after.set(kSections[written_section], kKeys[written_key], kValue);
  const IniFile reread = IniFile::parse(after.bytes());
  for (std::size_t s = 0; s < kSectionCount; ++s)
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      std::optional<std::string> value = reread.get(kSections[s], kKeys[k]);
      if (s == written_section && k == written_key)
        check(value == std::string(kValue));
      else
        check(value == probes[s][k]);
    }

  const std::string_view old_bytes = before.bytes();
  const std::string_view new_bytes = after.bytes();
  std::size_t prefix = 0;
  while (prefix < old_bytes.size() && prefix < new_bytes.size() && old_bytes[prefix] == new_bytes[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (prefix + suffix < old_bytes.size() && prefix + suffix < new_bytes.size() &&
         old_bytes[old_bytes.size() - 1 - suffix] == new_bytes[new_bytes.size() - 1 - suffix])
    ++suffix;
  const std::string_view changed = old_bytes.substr(prefix, old_bytes.size() - prefix - suffix);
  check(changed.find('\n') == std::string_view::npos);
  return 0;
}
