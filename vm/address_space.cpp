// Script address space: the 4 GiB reservation and the block allocator that carves it.
//
// Invariants:
//  - [0, 64 KiB) and the guard past 4 GiB never become accessible. The heap is
//    [64 KiB, top): top grows in 1 MiB steps, and every heap byte belongs to exactly one
//    block, live or free; no two free blocks are neighbours (frees coalesce at once).
//  - What the allocator trusts lives outside the space, where scripts cannot write: a
//    boundary bitmap (1 bit per 16-byte granule, set where a block starts, live or free;
//    a block's size is the distance to the next set bit) and a live bitmap (set at the start
//    of each live block). Live blocks carry no header at all.
//  - Free blocks sit in TLSF segregated lists whose links (script addresses) are the first
//    8 bytes of each free block. A script writing to freed memory can garble them, so a link
//    is checked against the bitmaps before it is followed, a list head only ever names a free
//    block of its own class, and a bad link makes the operation rebuild the lists from the
//    bitmaps. A garbled link costs time; it never hands a block out twice and never makes
//    the allocator write anywhere but the links of a free block.
//  - Heap bytes at or above clean_from are zero, apart from the links of a free block that
//    starts exactly there, so memory fresh from the kernel is handed out without clearing.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "vm/engine.h"
#include "vm/vm.h"

#ifdef VORANE_SANITIZED
#include <sanitizer/asan_interface.h>

#include <unordered_map>
#endif

namespace vorane::vm {

std::byte* g_space_base = nullptr;
std::atomic<std::uint64_t> g_accessible_top{kNullRegionBytes};

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr unsigned kGranuleShift = 4;  // 16-byte granules, the block alignment
constexpr u64 kGranuleBytes = u64{1} << kGranuleShift;
static_assert(kGranuleBytes == kBlockAlignment);
constexpr u64 kHeapStart = kNullRegionBytes;
// Granules of the whole space; the bitmaps below have one bit each.
constexpr u64 kGranules = kSpaceBytes >> kGranuleShift;
constexpr u64 kL0Words = kGranules / 64;  // 32 MiB per bitmap
constexpr u64 kL1Words = kL0Words / 64;   // boundary summary: bit set = L0 word non-zero
constexpr u64 kL2Words = kL1Words / 64;   // bit set = L1 word non-zero
constexpr u64 kBitmapBytes = kL0Words * 8;
// Heap growth step. Each step also makes 8 KiB of each bitmap accessible.
constexpr u64 kCommitStepBytes = u64{1} << 20;
constexpr u64 kMaxBlockBytes = kSpaceBytes - kHeapStart;

// TLSF classes: sizes below 256 bytes have one exact list per granule count; above, each
// power of two is split into 16 lists. Sizes reach 2^32 plus a page of alignment slack.
constexpr unsigned kSlBits = 4;
constexpr unsigned kSlCount = 1u << kSlBits;
constexpr u64 kSmallClassLimit = u64{kSlCount} << kGranuleShift;
constexpr unsigned kFlCount = 26;

struct Class {
  unsigned fl;
  unsigned sl;
};

// The class whose every block is at least `size` bytes lies at or above this one.
Class class_of(u64 size) {
  if (size < kSmallClassLimit) return {0, static_cast<unsigned>(size >> kGranuleShift)};
  const unsigned log = static_cast<unsigned>(std::bit_width(size)) - 1;
  return {log - 7, static_cast<unsigned>(size >> (log - kSlBits)) & (kSlCount - 1)};
}

u64 round_up(u64 x, u64 to) { return (x + to - 1) / to * to; }
u64 round_down(u64 x, u64 to) { return x / to * to; }

std::byte* at(u64 address) { return g_space_base + address; }

#ifdef VORANE_SANITIZED
void poison(u64 address, u64 bytes) { ASAN_POISON_MEMORY_REGION(at(address), bytes); }
void unpoison(u64 address, u64 bytes) { ASAN_UNPOISON_MEMORY_REGION(at(address), bytes); }
#else
void poison(u64, u64) {}
void unpoison(u64, u64) {}
#endif

// Links of a free block: the first two words of the block, poisoned like the rest of it.
struct Links {
  u32 next;
  u32 prev;
};
Links read_links(u64 block) {
  Links links;
  unpoison(block, sizeof links);
  std::memcpy(&links, at(block), sizeof links);
  poison(block, sizeof links);
  return links;
}
void write_links(u64 block, Links links) {
  unpoison(block, sizeof links);
  std::memcpy(at(block), &links, sizeof links);
  poison(block, sizeof links);
}
void write_next(u64 block, u32 next) { write_links(block, {next, read_links(block).prev}); }
void write_prev(u64 block, u32 prev) { write_links(block, {read_links(block).next, prev}); }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "vorane: script address space: %s\n", what);
  std::abort();
}

// A block just taken out of the free space for a caller.
struct Taken {
  u64 address = 0;
  u64 bytes = 0;
  u64 dirty_end = 0;  // bytes at or past this address are already zero
};

class Heap {
 public:
  void init(std::uint64_t* bitmaps, u64 page_bytes) {
    boundary_ = bitmaps;
    live_ = bitmaps + kL0Words;
    page_ = page_bytes;
  }

  std::mutex mutex;
  SpaceStats stats;
#ifdef VORANE_SANITIZED
  // Requested size of each live block: only those bytes are unpoisoned and reported usable.
  std::unordered_map<u32, u32> requested;
#endif
  // Live blocks a script may free or resize itself; every other block is the engine's
  // (contexts, stacks, images, planes, the extern area), whatever its address says.
  std::unordered_set<u32> script_owned;

  u64 page() const { return page_; }

  bool is_live(u64 address) const {
    return address % kGranuleBytes == 0 && address >= kHeapStart && address < top_ &&
           test(live_, address >> kGranuleShift);
  }

  // Size of the block starting at `address` (live or free).
  u64 block_bytes(u64 address) const {
    const u64 g = address >> kGranuleShift;
    return (next_boundary(g, top_ >> kGranuleShift) - g) << kGranuleShift;
  }

  // A block of `bytes` (a multiple of 16; of the page size when `large`), page-aligned when
  // `large`; address 0 when the space has no room.
  Taken take(u64 bytes, bool large) {
    const u64 slack = large ? page_ - kGranuleBytes : 0;
    Class c;
    u64 block;
    u64 block_size;
    if (find_class(bytes + slack, c)) {
      block = heads_[c.fl][c.sl];
      block_size = block_bytes(block);
      remove_free(block, block_size);
    } else {
      // Nothing fits: extend the heap so that its last block does, and carve that.
      u64 tail = top_;
      if (top_ > kHeapStart) {
        const u64 last = prev_boundary(top_ >> kGranuleShift) << kGranuleShift;
        if (!test(live_, last >> kGranuleShift)) tail = last;
      }
      const u64 start = large ? round_up(tail, page_) : tail;
      if (start + bytes > kSpaceBytes || !extend(start + bytes)) return {};
      block = tail;
      block_size = top_ - tail;
      remove_free(block, block_size);
    }
    Taken taken = carve(block, block_size, bytes, large);
    finish();
    return taken;
  }

  // Frees the live block of `bytes` at `address`.
  void release(u64 address, u64 bytes) {
    poison(address, bytes);
    free_range(address, address + bytes, bytes >= kLargeBlockBytes);
    finish();
  }

  // Shrinks the live block at `address` (of `bytes`) to `new_bytes` in place.
  void shrink(u64 address, u64 bytes, u64 new_bytes) {
    if (new_bytes == bytes) return;
    poison(address + new_bytes, bytes - new_bytes);
    set_boundary(address + new_bytes);
    free_range(address + new_bytes, address + bytes, bytes >= kLargeBlockBytes);
    finish();
  }

  // Grows the live block at `address` (of `bytes`) to `new_bytes` in place when the block
  // after it is free and large enough, or is the end of the heap and the heap can grow.
  bool grow_in_place(u64 address, u64 bytes, u64 new_bytes, Taken& taken) {
    const u64 end = address + bytes;
    const u64 want_end = address + new_bytes;
    if (want_end > kSpaceBytes) return false;
    u64 next_end = end;
    if (end < top_) {
      if (test(live_, end >> kGranuleShift)) return false;
      next_end = end + block_bytes(end);
    }
    if (next_end < want_end) {
      if (next_end != top_ || !extend(want_end)) return false;
      next_end = top_;
    }
    remove_free(end, next_end - end);
    clear_boundary(end);
    if (next_end > want_end) {
      set_boundary(want_end);
      insert_free(want_end, next_end - want_end);
    }
    taken = {address, new_bytes, std::min(want_end, clean_from_ + kGranuleBytes)};
    clean_from_ = std::max(clean_from_, want_end);
    finish();
    return true;
  }

  void set_warm_limit(u64 bytes) {
    warm_limit_ = bytes;
    trim_warm();
  }

 private:
  static bool test(const u64* words, u64 g) { return (words[g >> 6] >> (g & 63)) & 1; }
  static void set(u64* words, u64 g) { words[g >> 6] |= u64{1} << (g & 63); }
  static void clear(u64* words, u64 g) { words[g >> 6] &= ~(u64{1} << (g & 63)); }

  void set_boundary(u64 address) {
    const u64 g = address >> kGranuleShift;
    const u64 w = g >> 6;
    if (boundary_[w] == 0) {
      if (l1_[w >> 6] == 0) set(l2_, w >> 6);
      set(l1_, w);
    }
    set(boundary_, g);
  }
  void clear_boundary(u64 address) {
    const u64 g = address >> kGranuleShift;
    const u64 w = g >> 6;
    clear(boundary_, g);
    if (boundary_[w] == 0) {
      clear(l1_, w);
      if (l1_[w >> 6] == 0) clear(l2_, w >> 6);
    }
  }

  // First boundary granule after g, or `limit` when there is none below it.
  u64 next_boundary(u64 g, u64 limit) const {
    const u64 x = g + 1;
    if (x >= limit) return limit;
    u64 w = x >> 6;
    u64 m = boundary_[w] & (~u64{0} << (x & 63));
    if (m == 0) {
      const u64 w1 = w + 1;
      if ((w1 << 6) >= limit) return limit;
      u64 u = w1 >> 6;
      u64 m1 = l1_[u] & (~u64{0} << (w1 & 63));
      if (m1 == 0) {
        const u64 u1 = u + 1;
        if ((u1 << 12) >= limit) return limit;
        u64 v = u1 >> 6;
        u64 m2 = l2_[v] & (~u64{0} << (u1 & 63));
        while (m2 == 0) {
          if ((++v << 18) >= limit) return limit;
          m2 = l2_[v];
        }
        u = (v << 6) + std::countr_zero(m2);
        m1 = l1_[u];
      }
      w = (u << 6) + std::countr_zero(m1);
      m = boundary_[w];
    }
    return std::min(limit, (w << 6) + std::countr_zero(m));
  }

  // Last boundary granule before g; the heap's first granule is always one, and g is above.
  u64 prev_boundary(u64 g) const {
    const u64 x = g - 1;
    u64 w = x >> 6;
    u64 m = boundary_[w] & (~u64{0} >> (63 - (x & 63)));
    if (m == 0) {
      const u64 w1 = w - 1;
      u64 u = w1 >> 6;
      u64 m1 = l1_[u] & (~u64{0} >> (63 - (w1 & 63)));
      if (m1 == 0) {
        const u64 u1 = u - 1;
        u64 v = u1 >> 6;
        u64 m2 = l2_[v] & (~u64{0} >> (63 - (u1 & 63)));
        while (m2 == 0) m2 = l2_[--v];
        u = (v << 6) + 63 - std::countl_zero(m2);
        m1 = l1_[u];
      }
      w = (u << 6) + 63 - std::countl_zero(m1);
      m = boundary_[w];
    }
    return (w << 6) + 63 - std::countl_zero(m);
  }

  bool is_free_start(u64 address) const {
    if (address % kGranuleBytes != 0 || address < kHeapStart || address >= top_) return false;
    const u64 g = address >> kGranuleShift;
    return test(boundary_, g) && !test(live_, g);
  }

  // Smallest non-empty class whose blocks all hold `size` bytes.
  bool find_class(u64 size, Class& c) const {
    if (size >= kSmallClassLimit) size += (u64{1} << (std::bit_width(size) - 1 - kSlBits)) - 1;
    c = class_of(size);
    if (c.fl >= kFlCount) return false;
    u32 sl_map = sl_map_[c.fl] & (~u32{0} << c.sl);
    if (sl_map == 0) {
      const u32 fl_map = fl_map_ & (~u32{0} << (c.fl + 1));
      if (fl_map == 0) return false;
      c.fl = std::countr_zero(fl_map);
      sl_map = sl_map_[c.fl];
    }
    c.sl = std::countr_zero(sl_map);
    return true;
  }

  void set_head(Class c, u64 block) {
    heads_[c.fl][c.sl] = static_cast<u32>(block);
    if (block != 0) {
      sl_map_[c.fl] |= 1u << c.sl;
      fl_map_ |= 1u << c.fl;
    } else {
      sl_map_[c.fl] &= ~(1u << c.sl);
      if (sl_map_[c.fl] == 0) fl_map_ &= ~(1u << c.fl);
    }
  }

  // The block's boundary bit is set and its live bit clear; list heads are always valid.
  void insert_free(u64 block, u64 bytes) {
    const Class c = class_of(bytes);
    const u32 head = heads_[c.fl][c.sl];
    write_links(block, {head, 0});
    if (head != 0) write_prev(head, static_cast<u32>(block));
    set_head(c, block);
  }

  // Takes a free block out of its list. Its links are only followed once the bitmaps confirm
  // them; when they do not, the block is dropped from the lists as far as host state allows
  // and the lists are rebuilt before the operation ends.
  void remove_free(u64 block, u64 bytes) {
    const Class c = class_of(bytes);
    const Links links = read_links(block);
    const bool is_head = heads_[c.fl][c.sl] == block;
    const bool prev_ok = is_head ? links.prev == 0
                                 : links.prev != block && is_free_start(links.prev) &&
                                       read_links(links.prev).next == block;
    const bool next_ok = links.next == 0 || (links.next != block && is_free_start(links.next) &&
                                             read_links(links.next).prev == block);
    bool head_ok = true;
    if (is_head && next_ok && links.next != 0) {
      const Class next_class = class_of(block_bytes(links.next));
      head_ok = next_class.fl == c.fl && next_class.sl == c.sl;
    }
    if (!prev_ok || !next_ok || !head_ok) {
      if (is_head) set_head(c, 0);
      rebuild_pending_ = true;
      return;
    }
    if (is_head) {
      set_head(c, links.next);
    } else {
      write_next(links.prev, links.next);
    }
    if (links.next != 0) write_prev(links.next, links.prev);
  }

  // Rebuilds every list from the bitmaps, after a script garbled some links.
  void finish() {
    if (!rebuild_pending_) return;
    rebuild_pending_ = false;
    for (unsigned fl = 0; fl < kFlCount; ++fl)
      for (unsigned sl = 0; sl < kSlCount; ++sl) set_head({fl, sl}, 0);
    const u64 limit = top_ >> kGranuleShift;
    for (u64 u = 0; u < kL1Words && (u << 12) < limit; ++u) {
      for (u64 m1 = l1_[u]; m1 != 0; m1 &= m1 - 1) {
        const u64 w = (u << 6) + std::countr_zero(m1);
        for (u64 m = boundary_[w] & ~live_[w]; m != 0; m &= m - 1) {
          const u64 g = (w << 6) + std::countr_zero(m);
          insert_free(g << kGranuleShift, (next_boundary(g, limit) - g) << kGranuleShift);
        }
      }
    }
  }

  // Turns [start, end) — a freed block or the tail of one, its boundary bit set — into free
  // space, merged with free neighbours. The pages of a `large` block are kept warm, then
  // returned to the system (keep_warm).
  void free_range(u64 start, u64 end, bool large) {
    const u64 block = start, block_end = end;
    if (start > kHeapStart) {
      const u64 prev = prev_boundary(start >> kGranuleShift) << kGranuleShift;
      if (!test(live_, prev >> kGranuleShift)) {
        remove_free(prev, start - prev);
        start = prev;
      }
    }
    if (end < top_ && !test(live_, end >> kGranuleShift)) {
      const u64 next_end = end + block_bytes(end);
      remove_free(end, next_end - end);
      clear_boundary(end);
      end = next_end;
    }
    clear(live_, block >> kGranuleShift);
    if (start != block) clear_boundary(block);
    insert_free(start, end - start);
    if (large) keep_warm(block, block_end);  // counted by its own pages, not its neighbours'
  }

  // Freed pages of large blocks stay with us for a while: the next picture loaded after one was
  // freed reuses them instead of faulting every page in again. At most warm_limit_ bytes wait;
  // the oldest go back to the system first, and any that waited past kWarmSeconds go back at
  // the next free.
  void keep_warm(u64 from, u64 to) {
    // A range freed again replaces what was noted of it before.
    std::erase_if(warm_, [&](const WarmRange& w) {
      const bool overlaps = w.from < to && from < w.to;
      if (overlaps) warm_bytes_ -= w.to - w.from;
      return overlaps;
    });
    warm_.push_back({from, to, std::chrono::steady_clock::now()});
    warm_bytes_ += to - from;
    trim_warm();
  }

  void trim_warm() {
    const auto stale = std::chrono::steady_clock::now() - std::chrono::seconds(kWarmSeconds);
    while (!warm_.empty() && (warm_bytes_ > warm_limit_ || warm_.front().since < stale)) {
      give_back(warm_.front().from, warm_.front().to);
      warm_bytes_ -= warm_.front().to - warm_.front().from;
      warm_.erase(warm_.begin());
    }
  }

  // Returns to the system, which refills them with zeros on first touch, the whole pages of
  // every free block that [from, to) reaches (its free neighbours' too, so that a free tail of
  // the heap reads as zero afterwards). Each free block's first page keeps its links.
  void give_back(u64 from, u64 to) {
    u64 block = prev_boundary((from >> kGranuleShift) + 1) << kGranuleShift;  // the block holding `from`
    while (block < to && block < top_) {
      const u64 block_end = block + block_bytes(block);
      if (!test(live_, block >> kGranuleShift)) {
        const u64 inner_from = round_up(block + kGranuleBytes, page_);
        const u64 inner_to = round_down(block_end, page_);
        if (inner_from < inner_to) {
          madvise(at(inner_from), inner_to - inner_from, MADV_DONTNEED);
          if (inner_to == top_) clean_from_ = std::min(clean_from_, inner_from);
        }
      }
      block = block_end;
    }
  }


  // Splits the free block [block, block + block_bytes) (out of its list) into the part handed
  // out and free remainders.
  Taken carve(u64 block, u64 block_size, u64 bytes, bool large) {
    const u64 address = large ? round_up(block, page_) : block;
    const u64 end = address + bytes;
    const u64 block_end = block + block_size;
    if (address != block) set_boundary(address);
    if (end != block_end) set_boundary(end);
    set(live_, address >> kGranuleShift);
    if (address != block) insert_free(block, address - block);
    if (end != block_end) insert_free(end, block_end - end);
    const Taken taken{address, bytes, std::min(end, clean_from_ + kGranuleBytes)};
    clean_from_ = std::max(clean_from_, end);
    return taken;
  }

  // Commits the heap up to at least `min_top` (≤ 4 GiB); the new space joins the free block
  // at the end of the heap. Callers hand [old top, min_top) out at once and poison it as a
  // block, so only the space past min_top is poisoned here: poisoning writes 1 byte of shadow
  // per 8 bytes, which for a request of gigabytes would cost more than the request itself.
  bool extend(u64 min_top) {
    const u64 new_top = std::min(round_up(min_top, kCommitStepBytes), kSpaceBytes);
    if (new_top <= top_) return true;
    if (mprotect(at(top_), new_top - top_, PROT_READ | PROT_WRITE) != 0) return false;
    const u64 bitmap_bytes = round_up(round_up(new_top >> kGranuleShift, 64) / 8, page_);
    if (bitmap_bytes > bitmap_committed_) {
      for (u64* bitmap : {boundary_, live_}) {
        auto* from = reinterpret_cast<std::byte*>(bitmap) + bitmap_committed_;
        if (mprotect(from, bitmap_bytes - bitmap_committed_, PROT_READ | PROT_WRITE) != 0) {
          mprotect(at(top_), new_top - top_, PROT_NONE);
          return false;
        }
      }
      bitmap_committed_ = bitmap_bytes;
    }
    poison(min_top, new_top - min_top);
    const u64 old_top = top_;
    stats.committed_bytes += new_top - old_top;
    set_boundary(old_top);
    set(live_, old_top >> kGranuleShift);  // freed below as if it were a live block
    top_ = new_top;
    g_accessible_top.store(new_top, std::memory_order_release);
    free_range(old_top, new_top, false);
    return true;
  }

  std::uint64_t* boundary_ = nullptr;
  std::uint64_t* live_ = nullptr;
  u64 page_ = 4096;
  u64 top_ = kHeapStart;
  u64 clean_from_ = kHeapStart;
  u64 bitmap_committed_ = 0;  // bytes of each bitmap made accessible
  bool rebuild_pending_ = false;
  // Static (there is one heap): zero in .bss, so the process's start touches none of these
  // 512 KiB; only the words a growing heap sets are ever paged in.
  static inline u64 l1_[kL1Words] = {};
  static inline u64 l2_[kL2Words] = {};
  u32 heads_[kFlCount][kSlCount] = {};
  u32 sl_map_[kFlCount] = {};
  u32 fl_map_ = 0;
  struct WarmRange {
    u64 from, to;
    std::chrono::steady_clock::time_point since;
  };
  static constexpr int kWarmSeconds = 10;
  std::vector<WarmRange> warm_;  // oldest first
  u64 warm_bytes_ = 0;
  u64 warm_limit_ = 0;
};

Heap g_heap;
std::once_flag g_init_once;

// Bytes of the block serving a request, or 0 when no block that large can exist. Sizes are
// checked before rounding so that requests near 4 GiB cannot wrap.
u64 block_bytes_for(u64 size) {
  if (size > kMaxBlockBytes) return 0;
  const u64 bytes = std::max(round_up(size, kGranuleBytes), kGranuleBytes);
  return bytes >= kLargeBlockBytes ? round_up(bytes, g_heap.page()) : bytes;
}

// What a caller may use of a block of `bytes` handed out for `size`: the whole block, except
// in the sanitized build, where the slack stays poisoned.
u64 usable_for(u64 size, u64 bytes) {
#ifdef VORANE_SANITIZED
  (void)bytes;
  return size;
#else
  (void)size;
  return bytes;
#endif
}

// Usable bytes of the live block of `bytes` at `address`; under the lock.
u64 usable_bytes(u64 address, u64 bytes) {
#ifdef VORANE_SANITIZED
  return usable_for(g_heap.requested.at(static_cast<u32>(address)), bytes);
#else
  (void)address;
  return bytes;
#endif
}

// Hand-out bookkeeping under the lock; `size` is what the caller asked for.
void note_live(u64 address, u64 bytes, u64 size) {
#ifdef VORANE_SANITIZED
  g_heap.requested[static_cast<u32>(address)] = static_cast<u32>(size);
#else
  (void)address;
#endif
  g_heap.stats.live_bytes += usable_for(size, bytes);
  ++g_heap.stats.live_blocks;
}
void note_dead(u64 address, u64 bytes) {
  g_heap.script_owned.erase(static_cast<u32>(address));
  g_heap.stats.live_bytes -= usable_bytes(address, bytes);
#ifdef VORANE_SANITIZED
  g_heap.requested.erase(static_cast<u32>(address));
#endif
  --g_heap.stats.live_blocks;
}

// Zeroes [from, to) of a block the caller owns. Whole pages of a long run are handed back
// to the kernel instead, which refills them with zeros on first touch.
void zero_range(u64 from, u64 to) {
  if (from >= to) return;
  const u64 page = g_heap.page();
  const u64 inner_from = round_up(from, page);
  const u64 inner_to = round_down(to, page);
  if (to - from >= kLargeBlockBytes && inner_from < inner_to &&
      madvise(at(inner_from), inner_to - inner_from, MADV_DONTNEED) == 0) {
    std::memset(at(from), 0, inner_from - from);
    std::memset(at(inner_to), 0, to - inner_to);
  } else {
    std::memset(at(from), 0, to - from);
  }
}

// Poisons the slack of a block handed out for `size` and, when `zero`, clears what the
// caller may use of it from `from` on; `taken` says which part may hold old bytes. Touches
// only the block, so it may run outside the lock.
void prepare(const Taken& taken, u64 size, u64 from, bool zero) {
  poison(taken.address + size, taken.bytes - size);
  unpoison(taken.address, size);
  if (zero) {
    const u64 usable_end = taken.address + usable_for(size, taken.bytes);
    zero_range(from, std::min(usable_end, std::max(from, taken.dirty_end)));
  }
}

}  // namespace

void init_address_space() {
  std::call_once(g_init_once, [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || kLargeBlockBytes % page != 0 || kNullRegionBytes % page != 0)
      fail("unsupported page size");
    void* space = mmap(nullptr, kSpaceBytes + kGuardBytes, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (space == MAP_FAILED) fail("cannot reserve 4 GiB of address space");
    // Both bitmaps in one reservation, made accessible as the heap grows.
    void* bitmaps = mmap(nullptr, 2 * kBitmapBytes, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (bitmaps == MAP_FAILED) fail("cannot reserve the block bitmaps");
    g_space_base = static_cast<std::byte*>(space);
    g_heap.init(static_cast<std::uint64_t*>(bitmaps), static_cast<u64>(page));
    detail::init_code_lines();
  });
}

std::uint32_t alloc(std::uint32_t size, bool zero) {
  const u64 bytes = block_bytes_for(size);
  if (bytes == 0) return 0;
  Taken taken;
  {
    std::lock_guard lock(g_heap.mutex);
    taken = g_heap.take(bytes, bytes >= kLargeBlockBytes);
    if (taken.address == 0) return 0;
    note_live(taken.address, taken.bytes, size);
  }
  prepare(taken, size, taken.address, zero);
  return static_cast<u32>(taken.address);
}

namespace {

// Frees the live block at `address`; under the heap lock.
void free_locked(u64 address) {
  const u64 bytes = g_heap.block_bytes(address);
  detail::check_code_range(static_cast<u32>(address), bytes);  // the block may be reused for new code
  note_dead(address, bytes);
  g_heap.release(address, bytes);
}

}  // namespace

bool free(std::uint32_t address) {
  if (address == 0) return true;
  std::lock_guard lock(g_heap.mutex);
  if (!g_heap.is_live(address)) return false;
  free_locked(address);
  return true;
}

std::uint32_t block_size(std::uint32_t address) {
  std::lock_guard lock(g_heap.mutex);
  if (!g_heap.is_live(address)) return 0;
  return static_cast<u32>(usable_bytes(address, g_heap.block_bytes(address)));
}

namespace {

// resize's work, under the heap lock.
std::uint32_t resize_locked(std::uint32_t address, std::uint32_t size, bool zero) {
  const u64 bytes = block_bytes_for(size);
  if (bytes == 0) return 0;
  const bool large = bytes >= kLargeBlockBytes;
  if (!g_heap.is_live(address)) return 0;
  const u64 old_bytes = g_heap.block_bytes(address);
  const u64 old_usable = usable_bytes(address, old_bytes);
  detail::check_code_range(static_cast<u32>(address), old_bytes);
  const bool may_stay = !large || address % g_heap.page() == 0;
  Taken taken;
  if (may_stay && bytes <= old_bytes) {
    g_heap.shrink(address, old_bytes, bytes);
    taken = {address, bytes, address + bytes};  // its own old bytes, all of them
  } else if (!(may_stay && g_heap.grow_in_place(address, old_bytes, bytes, taken))) {
    taken = g_heap.take(bytes, large);
    if (taken.address == 0) return 0;
    const u64 kept = std::min<u64>(old_usable, size);
    note_live(taken.address, taken.bytes, size);
    prepare(taken, size, taken.address + kept, zero);
    std::memcpy(at(taken.address), at(address), kept);
    note_dead(address, old_bytes);
    g_heap.release(address, old_bytes);
    return static_cast<u32>(taken.address);
  }
  note_dead(address, old_bytes);
  note_live(address, taken.bytes, size);
  prepare(taken, size, address + old_usable, zero);
  return address;
}

}  // namespace

std::uint32_t resize(std::uint32_t address, std::uint32_t size, bool zero) {
  if (address == 0) return alloc(size, zero);
  // Everything happens under the lock: a block that moves is copied before the old one is
  // freed, so no other thread can see either half-done.
  std::lock_guard lock(g_heap.mutex);
  return resize_locked(address, size, zero);
}

std::uint32_t alloc_for_script(std::uint32_t size) {
  const std::uint32_t address = alloc(size, true);
  if (address != 0) {
    std::lock_guard lock(g_heap.mutex);
    g_heap.script_owned.insert(address);
  }
  return address;
}

bool free_script_block(std::uint32_t address) {
  std::lock_guard lock(g_heap.mutex);
  if (!g_heap.is_live(address) || !g_heap.script_owned.contains(address)) return false;
  free_locked(address);
  return true;
}

void free_script_blocks() {
  std::lock_guard lock(g_heap.mutex);
  const std::vector<u32> owned(g_heap.script_owned.begin(), g_heap.script_owned.end());
  for (const u32 address : owned) free_locked(address);
}

std::uint32_t resize_script_block(std::uint32_t address, std::uint32_t size) {
  if (address == 0) return alloc_for_script(size);
  std::lock_guard lock(g_heap.mutex);
  if (!g_heap.is_live(address) || !g_heap.script_owned.contains(address)) return 0;
  const std::uint32_t moved = resize_locked(address, size, true);
  if (moved != 0) g_heap.script_owned.insert(moved);
  return moved;
}

void set_warm_block_bytes(std::uint64_t bytes) {
  std::lock_guard lock(g_heap.mutex);
  g_heap.set_warm_limit(bytes);
}

SpaceStats space_stats() {
  std::lock_guard lock(g_heap.mutex);
  return g_heap.stats;
}

}  // namespace vorane::vm
