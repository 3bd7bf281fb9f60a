// Script address space: the allocator is driven by seeded random sequences and checked
// against a model of the live blocks (placement, contents, zero fill), then against bad
// addresses, scribbled free memory, threads and exhaustion.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vm/vm.h"

#ifdef VORANE_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

namespace vorane::vm {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 kMiB = 1u << 20;

u64 page_bytes() { return static_cast<u64>(sysconf(_SC_PAGESIZE)); }

// Block contents are a function of a per-block seed and the byte's offset, so a byte written
// through an overlapping block, or lost in a move, shows up as a mismatch.
u64 pattern_word(u64 seed, u64 word) { return (seed + word) * 0x9E3779B97F4A7C15ull; }
std::uint8_t pattern_byte(u64 seed, u64 offset) {
  return static_cast<std::uint8_t>(pattern_word(seed, offset / 8) >> (8 * (offset % 8)));
}

void fill(u32 block, u64 seed, u64 from, u64 to) {
  auto* p = ptr<std::uint8_t>(block);
  u64 i = from;
  for (; i < to && i % 8 != 0; ++i) p[i] = pattern_byte(seed, i);
  for (; i + 8 <= to; i += 8) *reinterpret_cast<u64*>(p + i) = pattern_word(seed, i / 8);
  for (; i < to; ++i) p[i] = pattern_byte(seed, i);
}

// Offset of the first byte in [from, to) that differs from the pattern (or from zero when
// seed is 0), or `to` when there is none.
u64 first_mismatch(u32 block, u64 seed, u64 from, u64 to) {
  const auto* p = ptr<const std::uint8_t>(block);
  u64 i = from;
  for (; i < to && i % 8 != 0; ++i)
    if (p[i] != (seed ? pattern_byte(seed, i) : 0)) return i;
  for (; i + 8 <= to; i += 8)
    if (*reinterpret_cast<const u64*>(p + i) != (seed ? pattern_word(seed, i / 8) : 0)) break;
  for (; i < to; ++i)
    if (p[i] != (seed ? pattern_byte(seed, i) : 0)) return i;
  return to;
}

// Sizes mixing every path: empty, tiny, odd, medium, around the large threshold, a few MiB.
u32 random_size(std::mt19937_64& rng) {
  const unsigned kind = rng() % 64;
  if (kind < 3) return 0;
  if (kind < 24) return 1 + rng() % 64;
  if (kind < 46) return 65 + rng() % 4000;
  if (kind < 54) return 4096 + rng() % 60000;
  if (kind < 59) return kLargeBlockBytes - 48 + rng() % 96;
  if (kind < 62) return 65536 + rng() % (kLargeBlockBytes * 2);
  return kMiB + rng() % (2 * kMiB);
}

// Many small blocks, so that lists hold many links, and some large ones that give pages back.
u32 mostly_small_size(std::mt19937_64& rng) {
  return rng() % 32 == 0 ? kLargeBlockBytes + static_cast<u32>(rng() % 65536) : static_cast<u32>(rng() % 600);
}

struct Live {
  u32 size;
  u64 seed;
};

// The live blocks a test owns, with every allocator call checked as it is made. Each method
// returns false after reporting the first failure, so a broken heap gives one message.
class Model {
 public:
  std::map<u32, Live> blocks;

  // The new block, or 0 after a failure.
  u32 alloc(u32 size, bool zero) {
    const u32 a = vm::alloc(size, zero);
    if (a == 0) return fail("alloc(" + std::to_string(size) + ") gave 0");
    if (!placed_well(a, size)) return 0;
#ifdef VORANE_SANITIZED
    if (__asan_region_is_poisoned(ptr(a), size)) return fail("part of a new block is poisoned");
#endif
    if (zero && !all_zero(a, 0, vm::block_size(a), "alloc")) return 0;
    const u64 seed = next_seed();
    fill(a, seed, 0, size);
    blocks[a] = {size, seed};
    return a;
  }

  bool free(u32 a) {
    const auto it = blocks.find(a);
    if (!intact(a, it->second)) return false;
    blocks.erase(it);
    if (!vm::free(a)) return fail("free of a live block gave false");
    return true;
  }

  bool resize(u32 a, u32 size, bool zero) {
    const Live old = blocks.at(a);
    const u32 old_usable = vm::block_size(a);
    blocks.erase(a);
    const u32 r = vm::resize(a, size, zero);
    if (r == 0) return fail("resize(" + std::to_string(size) + ") gave 0");
    if (!placed_well(r, size)) return false;
    if (const u64 bad = first_mismatch(r, old.seed, 0, std::min(old.size, size)); bad < std::min(old.size, size))
      return fail("resize " + std::to_string(old.size) + " -> " + std::to_string(size) +
                  " lost byte " + std::to_string(bad));
    if (zero && size > old_usable && !all_zero(r, old_usable, vm::block_size(r), "resize")) return false;
    if (size > old.size) fill(r, old.seed, old.size, size);
    blocks[r] = {size, old.seed};
    return true;
  }

  bool random_step(std::mt19937_64& rng, u32 (*sizes)(std::mt19937_64&) = random_size) {
    const unsigned op = rng() % 10;
    const bool zero = rng() % 2 == 0;
    if (blocks.empty() || op < 4) return alloc(sizes(rng), zero) != 0;
    auto it = blocks.lower_bound(static_cast<u32>(rng()));
    if (it == blocks.end()) it = blocks.begin();
    if (op < 7) return free(it->first);
    // Resizes lean towards small steps, which exercise growing and shrinking in place.
    const u32 size = rng() % 3 == 0 ? sizes(rng)
                                    : static_cast<u32>(it->second.size * (0.5 + (rng() % 100) / 66.0));
    return resize(it->first, size, zero);
  }

  bool overlaps(u32 a, u32 size) const {
    const u64 end = a + u64{size};
    auto it = blocks.lower_bound(a);
    if (it != blocks.end() && it->first < end) return true;
    if (it == blocks.begin()) return false;
    --it;
    return it->first + u64{std::max(vm::block_size(it->first), 1u)} > a;
  }

  bool check_all() const {
    for (const auto& [a, live] : blocks)
      if (!intact(a, live)) return false;
    return true;
  }

  bool free_all() {
    while (!blocks.empty())
      if (!free(blocks.begin()->first)) return false;
    return true;
  }

 private:
  static u32 fail(const std::string& what) {
    ADD_FAILURE() << what;
    return 0;
  }

  bool placed_well(u32 a, u32 size) const {
    const u64 usable = vm::block_size(a);
    if (a % kBlockAlignment != 0) return fail("unaligned block " + std::to_string(a));
    if (a < kNullRegionBytes || a + u64{size} > kSpaceBytes) return fail("block outside the heap");
    if (size >= kLargeBlockBytes && a % page_bytes() != 0) return fail("large block not page-aligned");
    if (usable < size) return fail("block_size below the request");
    const u64 end = a + std::max<u64>(usable, 1);
    const auto next = blocks.lower_bound(a);
    if (next != blocks.end() && next->first < end) return fail("block overlaps the next one");
    if (next != blocks.begin()) {
      const auto prev = std::prev(next);
      if (prev->first + u64{std::max(prev->second.size, 1u)} > a) return fail("block overlaps the previous one");
    }
    return true;
  }

  static bool intact(u32 a, const Live& live) {
    const u64 bad = first_mismatch(a, live.seed, 0, live.size);
    if (bad == live.size) return true;
    return fail("block of " + std::to_string(live.size) + " bytes changed at byte " + std::to_string(bad));
  }

  static bool all_zero(u32 a, u64 from, u64 to, const char* what) {
    const u64 bad = first_mismatch(a, 0, from, to);
    if (bad == to) return true;
    return fail(std::string(what) + " with zero fill left byte " + std::to_string(bad) + " of " +
                std::to_string(to) + " non-zero");
  }

  u64 next_seed() { return ++seeds_; }
  u64 seeds_ = 0x51ED;
};

// Lets a test play a script that writes where it should not. The sanitized build would
// report such writes, which is the point of poisoning; here they are wanted.
void scribble(u32 a, const void* bytes, u64 n) {
#ifdef VORANE_SANITIZED
  ASAN_UNPOISON_MEMORY_REGION(ptr(a), n);
#endif
  std::memcpy(ptr(a), bytes, n);
#ifdef VORANE_SANITIZED
  ASAN_POISON_MEMORY_REGION(ptr(a), n);
#endif
}

u64 resident_pages(u32 a, u64 bytes) {
  std::vector<unsigned char> pages(bytes / page_bytes());
  EXPECT_EQ(mincore(ptr(a), bytes, pages.data()), 0);
  return static_cast<u64>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

class AddressSpaceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { init_address_space(); }
};

TEST_F(AddressSpaceTest, RandomSequencesKeepBlocksApartIntactAndZeroed) {
  for (const u64 seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const SpaceStats before = space_stats();
    std::mt19937_64 rng(seed);
    Model model;
    for (int step = 0; step < 1000; ++step) {
      ASSERT_TRUE(model.random_step(rng)) << "step " << step;
      if (step % 250 == 249) {
        ASSERT_TRUE(model.check_all());
        const SpaceStats now = space_stats();
        u64 usable = 0;
        for (const auto& [a, live] : model.blocks) usable += block_size(a);
        EXPECT_EQ(now.live_blocks - before.live_blocks, model.blocks.size());
        EXPECT_EQ(now.live_bytes - before.live_bytes, usable);
        EXPECT_GE(now.committed_bytes, now.live_bytes);
      }
    }
    ASSERT_TRUE(model.free_all());
    EXPECT_EQ(space_stats().live_blocks, before.live_blocks);
    EXPECT_EQ(space_stats().live_bytes, before.live_bytes);
  }
}

// Zero fill must hold for recycled memory too: each size is first allocated, dirtied and
// freed, so the zeroed block usually lands on the dirty bytes.
TEST_F(AddressSpaceTest, ZeroFillClearsRecycledMemory) {
  for (const u32 size : {0u, 1u, 15u, 16u, 17u, 100u, 4095u, 4096u, 65537u, kLargeBlockBytes - 17,
                         kLargeBlockBytes - 16, kLargeBlockBytes, kLargeBlockBytes + 1, 3 * kMiB + 5}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const u32 dirty = alloc(size, false);
    ASSERT_NE(dirty, 0u);
    std::memset(ptr(dirty), 0xA5, block_size(dirty));
    ASSERT_TRUE(free(dirty));
    const u32 zeroed = alloc(size, true);
    ASSERT_NE(zeroed, 0u);
    EXPECT_EQ(first_mismatch(zeroed, 0, 0, block_size(zeroed)), block_size(zeroed));

    // Growing with zero fill clears what the old block's bytes did not cover.
    std::memset(ptr(zeroed), 0x5A, block_size(zeroed));
    const u32 old_usable = block_size(zeroed);
    const u32 grown = resize(zeroed, size * 2 + 40, true);
    ASSERT_NE(grown, 0u);
    EXPECT_EQ(first_mismatch(grown, 0, old_usable, block_size(grown)), block_size(grown));
    ASSERT_TRUE(free(grown));
  }
}

TEST_F(AddressSpaceTest, ResizeStaysInPlaceWhenItCan) {
  for (const u32 size : {4096u, 2 * kMiB}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const u32 a = alloc(size, false);
    ASSERT_NE(a, 0u);
    fill(a, 7, 0, size);
    // Shrinking frees the tail, so growing back finds it free right after the block.
    EXPECT_EQ(resize(a, size / 4, false), a);
    EXPECT_EQ(resize(a, size, false), a);
    EXPECT_EQ(first_mismatch(a, 7, 0, size / 4), size / 4);
    ASSERT_TRUE(free(a));
  }
  // A small block that grows past the threshold moves to a page boundary.
  const u32 small = alloc(100, false);
  fill(small, 9, 0, 100);
  const u32 large = resize(small, kLargeBlockBytes + 100, false);
  ASSERT_NE(large, 0u);
  EXPECT_EQ(large % page_bytes(), 0u);
  EXPECT_EQ(first_mismatch(large, 9, 0, 100), 100u);
  EXPECT_TRUE(free(large));
}

TEST_F(AddressSpaceTest, AddressesThatAreNotLiveBlocksAreIgnored) {
  Model model;
  const u32 small = model.alloc(64, false);
  const u32 large = model.alloc(kLargeBlockBytes + 4096, false);
  const u32 freed = vm::alloc(48, false);
  ASSERT_TRUE(small && large && freed && model.alloc(32, false));
  ASSERT_TRUE(free(freed));

  struct Case {
    const char* what;
    u32 address;
  };
  std::vector<Case> cases = {
      {"inside the null region", 16},
      {"last granule of the null region", kNullRegionBytes - 16},
      {"unaligned start", small + 1},
      {"interior of a small block", small + 16},
      {"interior of a large block", large + 4096},
      {"a freed block", freed},
      {"far past the heap", 0xFFFFFFF0u},
      {"last byte of the space", 0xFFFFFFFFu},
  };
  std::mt19937_64 rng(99);
  std::vector<std::string> random_names;
  for (int i = 0; i < 200; ++i) {
    const u32 near = (small & ~0xFFFFFu) + static_cast<u32>(rng() % (4 * kMiB)) / 16 * 16;
    for (const u32 a : {static_cast<u32>(rng()), near})
      if (!model.blocks.contains(a)) cases.push_back({"a random address", a});
  }

  const SpaceStats before = space_stats();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.address));
    EXPECT_FALSE(free(c.address));
    EXPECT_EQ(block_size(c.address), 0u);
    EXPECT_EQ(resize(c.address, 64, true), 0u);
  }
  const SpaceStats after = space_stats();
  EXPECT_EQ(after.live_blocks, before.live_blocks);
  EXPECT_EQ(after.live_bytes, before.live_bytes);
  EXPECT_TRUE(model.check_all());
  EXPECT_TRUE(free(0));
  EXPECT_TRUE(model.free_all());
  EXPECT_FALSE(free(small)) << "second free of the same block";
}

// A script can keep using a block after freeing it. Whatever it writes there (here: links
// aimed at live blocks, at other free blocks, at themselves, outside the heap, and noise),
// the allocator must keep handing out disjoint blocks and leave live contents alone.
TEST_F(AddressSpaceTest, ScribblingOnFreedMemoryCannotCorruptTheHeap) {
  for (const u64 seed : {11u, 12u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    Model model;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(model.alloc(mostly_small_size(rng), false));
    std::vector<std::pair<u32, u32>> freed;  // address, size
    for (auto it = model.blocks.begin(); it != model.blocks.end();) {
      const auto [a, live] = *it++;
      if (rng() % 2 == 0) {
        freed.emplace_back(a, std::max<u32>(live.size, 16));
        ASSERT_TRUE(model.free(a));
      }
    }
    for (int round = 0; round < 20; ++round) {
      for (const auto& [a, size] : freed) {
        if (model.overlaps(a, size)) continue;  // handed out again since
        u32 words[4];
        for (u32& w : words) {
          switch (rng() % 7) {
            case 0: w = std::next(model.blocks.begin(), rng() % model.blocks.size())->first; break;
            case 1: w = freed[rng() % freed.size()].first; break;
            case 2: w = a; break;
            case 3: w = 0; break;
            case 4: w = 0xFFFFFFF0u; break;
            case 5: w = 16; break;
            default: w = static_cast<u32>(rng()); break;
          }
        }
        scribble(a, words, std::min<u32>(size, sizeof words));
      }
      for (int step = 0; step < 60; ++step) ASSERT_TRUE(model.random_step(rng, mostly_small_size)) << "round " << round;
    }
    ASSERT_TRUE(model.check_all());
    ASSERT_TRUE(model.free_all());
    // After the dust settles the space serves a fresh sequence as usual.
    Model after;
    for (int step = 0; step < 300; ++step) ASSERT_TRUE(after.random_step(rng, mostly_small_size));
    ASSERT_TRUE(after.free_all());
  }
}

TEST_F(AddressSpaceTest, ThreadsGetDisjointIntactBlocks) {
  constexpr int kThreads = 4;
  std::vector<Model> models(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&model = models[t], t] {
      std::mt19937_64 rng(100 + t);
      for (int step = 0; step < 3000; ++step) {
        // Mostly small blocks, so that the threads meet in the same lists.
        if (model.blocks.empty() || rng() % 2 == 0) {
          const u32 size = rng() % 64 == 0 ? random_size(rng) : static_cast<u32>(rng() % 512);
          if (!model.alloc(size, rng() % 2 == 0)) return;
        } else if (rng() % 4 != 0) {
          if (!model.free(model.blocks.begin()->first)) return;
        } else {
          auto it = model.blocks.lower_bound(static_cast<u32>(rng()));
          if (it == model.blocks.end()) it = model.blocks.begin();
          if (!model.resize(it->first, static_cast<u32>(rng() % 1024), rng() % 2 == 0)) return;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Checked together: no block of one thread overlaps a block of another.
  Model all;
  for (Model& m : models) {
    all.blocks.merge(m.blocks);
    EXPECT_TRUE(m.blocks.empty()) << "two threads were given the same block";
  }
  u64 end = 0;
  for (const auto& [a, live] : all.blocks) {
    EXPECT_GE(a, end) << "blocks of different threads overlap";
    end = a + u64{std::max(live.size, 1u)};
  }
  EXPECT_TRUE(all.check_all());
  EXPECT_TRUE(all.free_all());
}

TEST_F(AddressSpaceTest, LargeBlocksGiveTheirPagesBackOnFree) {
  const u32 size = 4 * kMiB;
  const u32 a = alloc(size, false);
  ASSERT_NE(a, 0u);
  std::memset(ptr(a), 0x77, size);
  EXPECT_EQ(resident_pages(a, size), size / page_bytes());
  ASSERT_TRUE(free(a));
  // The first page may keep the free block's links; every page past it goes back.
  EXPECT_EQ(resident_pages(a + page_bytes(), size - page_bytes()), 0u);
}

// Up to the warm limit, a freed large block keeps its pages for the next one, which must
// still come zeroed; lowering the limit hands them back.
TEST_F(AddressSpaceTest, FreedLargeBlocksStayWarmUpToTheLimit) {
  const u32 size = 4 * kMiB;
  const u64 page = page_bytes();
  set_warm_block_bytes(2 * size);
  const u32 a = alloc(size, false);
  ASSERT_NE(a, 0u);
  std::memset(ptr(a), 0x77, size);
  ASSERT_TRUE(free(a));
  EXPECT_EQ(resident_pages(a + page, size - page), (size - page) / page);
  const u32 b = alloc(size, true);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(first_mismatch(b, 0, 0, size), size);
  std::memset(ptr(b), 0x66, size);
  ASSERT_TRUE(free(b));
  set_warm_block_bytes(0);
  EXPECT_EQ(resident_pages(a + page, size - page), 0u);
  EXPECT_EQ(resident_pages(b + page, size - page), 0u);
}

// Small blocks keep their pages when freed, so a region of them makes dirty free memory.
// A large zeroed block taken from it must be cleared without touching its interior pages.
TEST_F(AddressSpaceTest, ZeroingALargeBlockLeavesItsInteriorPagesUntouched) {
  const u32 size = 4 * kMiB;
  std::vector<u32> smalls;
  for (u32 bytes = 0; bytes < 2 * size; bytes += 4000) {
    smalls.push_back(alloc(4000, false));
    ASSERT_NE(smalls.back(), 0u);
    std::memset(ptr(smalls.back()), 0xEE, 4000);
  }
  const u32 fence = alloc(16, false);  // keeps the region apart from the end of the heap
  const auto [low, high] = std::minmax_element(smalls.begin(), smalls.end());
  const u32 dirty_from = *low;
  const u32 dirty_to = *high + 4000;
  for (const u32 a : smalls) ASSERT_TRUE(free(a));

  // Other free blocks may fit first; hold them until one lands in the dirty region.
  std::vector<u32> held;
  u32 zeroed = 0;
  for (int attempt = 0; attempt < 16 && zeroed == 0; ++attempt) {
    const u32 a = alloc(size, true);
    ASSERT_NE(a, 0u);
    if (a >= dirty_from && a + u64{size} <= dirty_to) {
      zeroed = a;
    } else {
      held.push_back(a);
    }
  }
  ASSERT_NE(zeroed, 0u) << "no large block was carved from the dirty region";
  const u64 page = page_bytes();
  EXPECT_EQ(resident_pages(zeroed + page, size - 2 * page), 0u);
  EXPECT_EQ(first_mismatch(zeroed, 0, 0, size), size);
  EXPECT_TRUE(free(zeroed));
  for (const u32 a : held) EXPECT_TRUE(free(a));
  EXPECT_TRUE(free(fence));
}

TEST_F(AddressSpaceTest, ExhaustionGivesZeroAndTheAllocatorRecovers) {
  const u32 keep = alloc(40, false);
  fill(keep, 3, 0, 40);
  // With one block live, not even the largest block the heap could hold fits.
  for (const u32 size : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFF001u, static_cast<u32>(kSpaceBytes - kNullRegionBytes + 1)}) {
    EXPECT_EQ(alloc(size, false), 0u) << size;
    EXPECT_EQ(resize(keep, size, false), 0u) << size;
  }
  EXPECT_EQ(alloc(static_cast<u32>(kSpaceBytes - kNullRegionBytes), false), 0u);
  std::vector<u32> held;
  for (u64 chunk = u64{1} << 30; chunk >= 16; chunk /= 2)
    while (const u32 a = alloc(static_cast<u32>(chunk), false)) held.push_back(a);
  EXPECT_EQ(alloc(0, false), 0u);
  EXPECT_EQ(resize(keep, 4096, false), 0u);
  EXPECT_EQ(first_mismatch(keep, 3, 0, 40), 40u) << "a failed resize must leave the block alone";
  EXPECT_EQ(space_stats().committed_bytes, kSpaceBytes - kNullRegionBytes);

  for (const u32 a : held) ASSERT_TRUE(free(a));
  const u32 big = alloc(1u << 30, true);
  EXPECT_NE(big, 0u);
  EXPECT_TRUE(free(big));
  const u32 moved = resize(keep, 4096, false);
  ASSERT_NE(moved, 0u);
  EXPECT_EQ(first_mismatch(moved, 3, 0, 40), 40u);
  EXPECT_TRUE(free(moved));
  Model model;
  std::mt19937_64 rng(5);
  for (int step = 0; step < 200; ++step) ASSERT_TRUE(model.random_step(rng));
  EXPECT_TRUE(model.free_all());
}

TEST(AddressSpaceDeathTest, NullRegionAndGuardFault) {
  init_address_space();
  EXPECT_DEATH(
      {
        const int v = *ptr<volatile int>(0);
        (void)v;
      },
      "");
  // A 4-byte load at the last script address reaches 3 bytes into the guard.
  EXPECT_DEATH(
      {
        std::uint32_t v;
        std::memcpy(&v, ptr(0xFFFFFFFFu), sizeof v);
        volatile std::uint32_t sink = v;
        (void)sink;
      },
      "");
}

#ifdef VORANE_SANITIZED
// Only the requested bytes of a live block are addressable: the slack past them, freed
// blocks and space never handed out are poisoned, so stray accesses inside the space are
// reported like heap overflows.
TEST_F(AddressSpaceTest, SanitizerSeesOnlyRequestedBytes) {
  struct Case {
    u32 size;
    bool free_it;
  };
  for (const Case c : {Case{20, false}, Case{1, false}, Case{kLargeBlockBytes + 3, false}, Case{64, true},
                       Case{kLargeBlockBytes, true}}) {
    SCOPED_TRACE("size " + std::to_string(c.size) + (c.free_it ? ", freed" : ""));
    const u32 a = alloc(c.size, false);
    ASSERT_NE(a, 0u);
    if (c.free_it) {
      ASSERT_TRUE(free(a));
      EXPECT_EQ(__asan_region_is_poisoned(ptr(a), c.size), ptr(a));
      continue;
    }
    EXPECT_EQ(__asan_region_is_poisoned(ptr(a), c.size), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(ptr(a + c.size)));
    // Shrinking poisons the bytes given up; growing in place unpoisons exactly the new size.
    ASSERT_EQ(resize(a, c.size / 2 + 1, false), a);
    EXPECT_TRUE(__asan_address_is_poisoned(ptr(a + c.size / 2 + 1)));
    const u32 b = resize(a, c.size + 5, false);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(__asan_region_is_poisoned(ptr(b), c.size + 5), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(ptr(b + c.size + 5)));
    EXPECT_TRUE(free(b));
  }
}

TEST(AddressSpaceDeathTest, SanitizerReportsAWriteJustPastABlock) {
  init_address_space();
  const u32 a = alloc(20, false);
  EXPECT_DEATH(ptr<volatile char>(a)[20] = 1, "use-after-poison");
  EXPECT_TRUE(free(a));
}
#endif

}  // namespace
}  // namespace vorane::vm
