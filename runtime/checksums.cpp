// hash32 (Adler-32 with A starting at 0), crc16 and crc32 over script bytes. A range that is
// not wholly accessible is checksummed as zero bytes.
#include <algorithm>
#include <array>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

constexpr std::uint32_t kAdlerModulus = 65521;
constexpr std::size_t kAdlerRun = 5552;  // bytes before the sums could pass 2^32

// MSB-first tables: entry i is i shifted into the register's top byte and divided out.
constexpr std::array<std::uint16_t, 256> kCrc16Table = [] {
  std::array<std::uint16_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1;
    table[i] = static_cast<std::uint16_t>(r);
  }
  return table;
}();

constexpr std::array<std::uint32_t, 256> kCrc32Table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}();

std::string script_bytes(std::uint32_t address, std::int32_t length) {
  std::string bytes;
  if (length > 0 && vm::accessible(address, static_cast<std::uint32_t>(length))) {
    bytes.resize(static_cast<std::size_t>(length));
    vm::read_bytes(address, bytes.data(), static_cast<std::uint32_t>(length));
  }
  return bytes;
}

}  // namespace

std::uint32_t hash32(std::string_view bytes) {
  std::uint32_t a = 0, b = 0;
  while (!bytes.empty()) {
    const std::size_t run = std::min(bytes.size(), kAdlerRun);
    for (std::size_t i = 0; i < run; ++i) {
      a += static_cast<std::uint8_t>(bytes[i]);
      b += a;
    }
    a %= kAdlerModulus;
    b %= kAdlerModulus;
    bytes.remove_prefix(run);
  }
  return b << 16 | a;
}

std::uint32_t crc16(std::string_view bytes) {
  std::uint32_t r = 0xFFFF;
  for (char c : bytes) r = ((r << 8) ^ kCrc16Table[((r >> 8) ^ static_cast<std::uint8_t>(c)) & 0xFF]) & 0xFFFF;
  return ~r;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t r = 0xFFFFFFFFu;
  for (char c : bytes) r = (r << 8) ^ kCrc32Table[(r >> 24) ^ static_cast<std::uint8_t>(c)];
  return ~r;
}

std::uint32_t bi_hash32(vm::Args args) { return hash32(script_string(args.u(0)).value_or(std::string())); }
std::uint32_t bi_crc16(vm::Args args) { return crc16(script_bytes(args.u(0), args.i(1))); }
std::uint32_t bi_crc32(vm::Args args) { return crc32(script_bytes(args.u(0), args.i(1))); }

}  // namespace vorane::runtime
