// The scripts' read handles (a table of 16 expandable files; handle = index + 1) and the
// seven built-ins of the file layer. Handlers run under the built-in lock, which is what
// guards the table.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "files/files.h"
#include "files/state.h"

namespace vorane::files {
namespace {

std::array<std::unique_ptr<ExpFile>, kScriptHandles>& handles = detail::g_state.handles;

// Script reads and writes go through a host buffer of this many bytes at a time.
constexpr std::size_t kCopyChunk = 64 * 1024;

ExpFile* handle(std::uint32_t h) {
  return h >= 1 && h <= kScriptHandles ? handles[h - 1].get() : nullptr;
}

std::uint32_t result(std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(value)); }

// Reads up to `count` bytes of the file into script memory at `address`, which the caller
// has checked; the bytes read, or -1 when the file fails.
std::int64_t read_into_script(ExpFile& file, std::uint32_t address, std::uint32_t count) {
  std::vector<std::uint8_t> chunk(std::min<std::size_t>(count, kCopyChunk));
  std::uint32_t total = 0;
  while (total < count) {
    std::size_t got = 0;
    const std::size_t want = std::min<std::size_t>(count - total, chunk.size());
    if (!file.read(chunk.data(), want, got)) return -1;
    if (got == 0) break;
    vm::write_bytes(address + total, chunk.data(), static_cast<std::uint32_t>(got));
    total += static_cast<std::uint32_t>(got);
  }
  return total;
}

}  // namespace

void close_script_handles() { detail::g_state.reset(); }

std::uint32_t bi_pack_save(vm::Args args) {
  const std::optional<std::string> name = vm::read_string(args.u(0));
  const std::int32_t size = args.i(2);
  // The source range is checked before the copy is allocated: a size the script's memory
  // cannot hold fails at once instead of asking the host for gigabytes first.
  if (!name || size < 0 || (size > 0 && !vm::accessible(args.u(1), static_cast<std::uint32_t>(size)))) return 0;
  std::vector<std::uint8_t> data(static_cast<std::uint32_t>(size));
  if (size > 0 && !vm::read_bytes(args.u(1), data.data(), static_cast<std::uint32_t>(size))) return 0;
  return pack_save_file(*name, data) ? 1 : 0;
}

std::uint32_t bi_pack_open(vm::Args args) {
  const std::optional<std::string> name = vm::read_string(args.u(0));
  if (!name) return 0;
  const auto free_slot = std::find(handles.begin(), handles.end(), nullptr);
  if (free_slot == handles.end()) return 0;
  *free_slot = ExpFile::open(*name);
  return *free_slot ? static_cast<std::uint32_t>(free_slot - handles.begin()) + 1 : 0;
}

std::uint32_t bi_pack_close(vm::Args args) {
  const std::uint32_t h = args.u(0);
  if (h < 1 || h > kScriptHandles) return 0;
  handles[h - 1].reset();
  return 1;
}

std::uint32_t bi_pack_read(vm::Args args) {
  ExpFile* file = handle(args.u(0));
  const std::uint32_t buffer = args.u(1);
  const std::int32_t count = args.i(2);
  if (!file || count < 0) return result(-1);
  if (count == 0) return 0;
  if (!vm::accessible(buffer, static_cast<std::uint32_t>(count))) return result(-1);
  return result(read_into_script(*file, buffer, static_cast<std::uint32_t>(count)));
}

std::uint32_t bi_pack_seek(vm::Args args) {
  ExpFile* file = handle(args.u(0));
  return result(file ? file->seek(args.i(1), args.i(2)) : -1);
}

std::uint32_t bi_pack_size(vm::Args args) {
  ExpFile* file = handle(args.u(0));
  return result(file ? file->size() : -1);
}

std::uint32_t bi_mload(vm::Args args) {
  const std::optional<std::string> name = vm::read_string(args.u(0));
  if (!name) return 0;
  std::unique_ptr<ExpFile> file = ExpFile::open(*name);
  if (!file) return 0;
  std::int64_t size = args.i(2);
  if (size <= 0) size = file->size();
  if (size < 0 || size > 0xFFFFFFFFll) return 0;
  const std::uint32_t block = vm::alloc_for_script(static_cast<std::uint32_t>(size));
  if (block == 0) return 0;
  const std::int32_t offset = args.i(1);
  if (offset > 0) file->seek(offset, 0);
  read_into_script(*file, block, static_cast<std::uint32_t>(size));
  return block;
}

}  // namespace vorane::files
