// Host access to script-chosen memory: bounded by what is accessible, never faulting.
#include <string.h>

#include <cstring>

#include "vm/engine.h"
#include "vm/vm.h"

namespace vorane::vm {
namespace {

// The end of accessible memory as seen from `address`, 0 when `address` itself is not.
std::uint64_t accessible_end(std::uint32_t address) {
  // An address below kNullRegionBytes, or at or past the top, gives 0; for example, top 0x10000
  // and address 0xFFF0 give end 0x10000, so 16 bytes are accessible.
  const std::uint64_t top = g_accessible_top.load(std::memory_order_acquire);
  return address >= kNullRegionBytes && address < top ? top : 0;
}

VORANE_SCRIPT_ACCESS std::optional<std::uint32_t> scan_for_nul(std::uint32_t address, std::uint64_t end) {
  const std::byte* p = g_space_base + address;
  // The search stops at end, so a string that runs off accessible memory yields nullopt rather
  // than a read beyond it; the returned offset is the length without the NUL.
  const std::byte* nul = find_script_byte(p, end - address, std::byte{0});
  if (!nul) return std::nullopt;
  return static_cast<std::uint32_t>(nul - p);
}

VORANE_SCRIPT_ACCESS void copy_out(void* out, std::uint32_t address, std::uint32_t size) {
#ifdef VORANE_SANITIZED
  const std::byte* from = g_space_base + address;
  std::byte* to = static_cast<std::byte*>(out);
  for (std::uint32_t i = 0; i < size; ++i) to[i] = from[i];
#else
  std::memcpy(out, g_space_base + address, size);
#endif
}

VORANE_SCRIPT_ACCESS void copy_in(std::uint32_t address, const void* data, std::uint32_t size) {
#ifdef VORANE_SANITIZED
  std::byte* to = g_space_base + address;
  const std::byte* from = static_cast<const std::byte*>(data);
  for (std::uint32_t i = 0; i < size; ++i) to[i] = from[i];
#else
  std::memcpy(g_space_base + address, data, size);
#endif
}

}  // namespace

std::uint64_t accessible_bytes(std::uint32_t address) {
  const std::uint64_t end = accessible_end(address);
  // The end of 0 marks an inaccessible address, so this returns 0 there; otherwise it returns the
  // distance from address to the top.
  return end == 0 ? 0 : end - address;
}

VORANE_SCRIPT_ACCESS const std::byte* find_script_byte(const std::byte* bytes, std::size_t size, std::byte wanted) {
#ifdef VORANE_SANITIZED
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] == wanted) return bytes + i;
  return nullptr;
#else
  return static_cast<const std::byte*>(std::memchr(bytes, static_cast<int>(wanted), size));
#endif
}

VORANE_SCRIPT_ACCESS const std::byte* find_script_bytes(const std::byte* bytes, std::size_t size, std::string_view wanted) {
  // An empty pattern matches at offset 0 in both builds.
  if (wanted.empty()) return bytes;
#ifdef VORANE_SANITIZED
  // The condition i + wanted.size() <= size keeps each candidate window inside the buffer, so a
  // pattern longer than size yields nullptr.
  for (std::size_t i = 0; i + wanted.size() <= size; ++i) {
    std::size_t k = 0;
    while (k < wanted.size() && bytes[i + k] == static_cast<std::byte>(wanted[k])) ++k;
    if (k == wanted.size()) return bytes + i;
  }
  return nullptr;
#else
  return static_cast<const std::byte*>(::memmem(bytes, size, wanted.data(), wanted.size()));
#endif
}

std::optional<std::uint32_t> string_length(std::uint32_t address, Unterminated unterminated) {
  const std::uint64_t end = accessible_end(address);
  if (end == 0) return std::nullopt;
  const std::optional<std::uint32_t> length = scan_for_nul(address, end);
  // A found NUL is returned as is, and so is the refused case, which gives nullopt. Otherwise the
  // string is everything up to end: address 0xFFF0 with top 0x10000 and no NUL gives 16.
  if (length || unterminated == Unterminated::refused) return length;
  return static_cast<std::uint32_t>(end - address);
}

std::optional<std::string> read_string(std::uint32_t address, Unterminated unterminated) {
  const std::optional<std::uint32_t> length = string_length(address, unterminated);
  if (!length) return std::nullopt;
  // The length excludes the NUL, so only the text is copied.
  std::string text(*length, '\0');
  copy_out(text.data(), address, *length);
  return text;
}

bool read_bytes(std::uint32_t address, void* out, std::uint32_t size) {
  // A zero size succeeds without the address being checked at all.
  if (size == 0) return true;
  if (!accessible(address, size)) return false;
  copy_out(out, address, size);
  return true;
}

bool write_bytes(std::uint32_t address, const void* data, std::uint32_t size) {
  if (size == 0) return true;
  if (!accessible(address, size)) return false;
  // This is asked before copy_in, so it sees memory as it stood before this write; code_written
  // follows only once the new bytes are in place.
  const bool changes_code = detail::changes_code(address, data, size);
  copy_in(address, data, size);
  if (changes_code) detail::code_written();
  return true;
}

bool write_string(std::uint32_t address, std::string_view text) {
  // Refusing sizes of 0xFFFFFFFF and up keeps size + 1, the text plus its NUL, within uint32.
  if (text.size() >= 0xFFFFFFFFu || !accessible(address, static_cast<std::uint32_t>(text.size() + 1))) return false;
  const bool changes_code = detail::changes_code(address, text.data(), static_cast<std::uint32_t>(text.size())) ||
                            detail::changes_code(address + static_cast<std::uint32_t>(text.size()), "", 1);
  copy_in(address, text.data(), static_cast<std::uint32_t>(text.size()));
  // The terminator is written from a one-byte literal, because a string_view's data need not end
  // in a NUL.
  copy_in(address + static_cast<std::uint32_t>(text.size()), "", 1);
  if (changes_code) detail::code_written();
  return true;
}

}  // namespace vorane::vm
