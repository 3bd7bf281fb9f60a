// Which 64-byte lines of the script address space translated code was made from. Both
// engines check the line of every script store against this map (one byte load), so a script
// that writes into its own code makes the translations stale before the new bytes run.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "vm/engine.h"

namespace vorane::vm::detail {

std::uint8_t* g_code_lines = nullptr;
std::atomic<std::uint32_t> g_code_epoch{0};

namespace {

// One byte per line of the space and the guard; pages are only backed once a mark touches them.
constexpr std::uint64_t kLines = (kSpaceBytes + kGuardBytes) >> kCodeLineShift;
std::mutex g_marks_mutex;
std::vector<std::uint32_t> g_marked;  // lines set, to clear them without a sweep of the map
std::atomic<bool> g_any_marked{false};

}  // namespace

void init_code_lines() {
  void* lines = mmap(nullptr, kLines, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (lines == MAP_FAILED) {
    std::fprintf(stderr, "vorane: cannot reserve the code line map\n");
    std::abort();
  }
  g_code_lines = static_cast<std::uint8_t*>(lines);
}

void mark_code_lines(std::uint64_t from, std::uint64_t to) {
  to = std::min<std::uint64_t>(to, kSpaceBytes + kGuardBytes);
  if (from >= to) return;
  std::lock_guard lock(g_marks_mutex);
  for (std::uint64_t line = from >> kCodeLineShift; line <= (to - 1) >> kCodeLineShift; ++line) {
    if (g_code_lines[line]) continue;
    g_code_lines[line] = 1;
    g_marked.push_back(static_cast<std::uint32_t>(line));
  }
  g_any_marked.store(true, std::memory_order_relaxed);
}

void code_written() {
  std::lock_guard lock(g_marks_mutex);
  for (const std::uint32_t line : g_marked) g_code_lines[line] = 0;
  g_marked.clear();
  g_any_marked.store(false, std::memory_order_relaxed);
  g_code_epoch.fetch_add(1, std::memory_order_release);
}

void check_code_range(std::uint32_t address, std::uint64_t size) {
  if (size == 0 || !g_code_lines || !g_any_marked.load(std::memory_order_relaxed)) return;
  const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{address} + size - 1, kSpaceBytes - 1);
  for (std::uint64_t line = address >> kCodeLineShift; line <= last >> kCodeLineShift; ++line)
    if (g_code_lines[line]) {
      code_written();
      return;
    }
}

VORANE_SCRIPT_ACCESS bool changes_code(std::uint32_t address, const void* data, std::uint32_t size) {
  if (size == 0 || !g_code_lines || !g_any_marked.load(std::memory_order_relaxed)) return false;
  const std::uint64_t end = std::uint64_t{address} + size;
  for (std::uint64_t line = address >> kCodeLineShift; line <= (end - 1) >> kCodeLineShift; ++line) {
    if (!g_code_lines[line]) continue;
    const std::uint64_t from = std::max<std::uint64_t>(address, line << kCodeLineShift);
    const std::uint64_t to = std::min<std::uint64_t>(end, (line + 1) << kCodeLineShift);
    // Byte by byte: the C library's compare would be checked against the allocator's poisoning.
    const auto* old_bytes = reinterpret_cast<const volatile std::uint8_t*>(g_space_base + from);
    const auto* new_bytes = static_cast<const std::uint8_t*>(data) + (from - address);
    for (std::uint64_t i = 0; i < to - from; ++i)
      if (old_bytes[i] != new_bytes[i]) return true;
  }
  return false;
}

}  // namespace vorane::vm::detail
