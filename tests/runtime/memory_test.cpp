// Heap blocks and byte blocks: zero-filled blocks, ignored frees of foreign addresses,
// overlapping moves, front-to-back swaps, and ranges that are not accessible.
#include "script_fixture.h"

namespace vorane::runtime::testing {
namespace {

using MemoryBuiltins = ScriptTest;

TEST_F(MemoryBuiltins, BlocksAreZeroFilledAndReallocKeepsContents) {
  const std::uint32_t a = call(bi_malloc, {64});
  ASSERT_NE(a, 0u);
  EXPECT_EQ(bytes(a, 64), std::string(64, '\0'));
  vm::write_string(a, "keep");
  // Dirty memory handed out again must still read as zero.
  call(bi_memset, {a, 0xAB, 64});
  const std::uint32_t grown = call(bi_realloc, {a, 4096});
  ASSERT_NE(grown, 0u);
  EXPECT_EQ(bytes(grown, 64), std::string(64, '\xAB'));
  EXPECT_EQ(bytes(grown + 64, 4096 - 64), std::string(4096 - 64, '\0'));
  EXPECT_EQ(call(bi_free, {grown}), 1u);

  const std::uint32_t fresh = call(bi_malloc, {64});
  EXPECT_EQ(bytes(fresh, 64), std::string(64, '\0'));
  call(bi_free, {fresh});
}

TEST_F(MemoryBuiltins, ForeignAddressesAreIgnored) {
  const std::uint32_t a = call(bi_malloc, {32});
  const std::uint32_t b = call(bi_malloc, {32});
  const std::uint32_t live_before = static_cast<std::uint32_t>(vm::space_stats().live_blocks);
  // Inside a block, the null address, an address never handed out.
  EXPECT_EQ(call(bi_free, {a + 4}), 1u);
  EXPECT_EQ(call(bi_free, {0}), 1u);
  EXPECT_EQ(call(bi_free, {0xFFFFFFF0u}), 1u);
  EXPECT_EQ(call(bi_realloc, {a + 4, 100}), 0u);
  EXPECT_EQ(vm::space_stats().live_blocks, live_before);
  EXPECT_EQ(vm::block_size(a), 32u);

  // realloc of 0 allocates; realloc to size 0 frees, as the C runtime's does.
  const std::uint32_t c = call(bi_realloc, {0, 8});
  EXPECT_NE(c, 0u);
  EXPECT_EQ(call(bi_realloc, {c, 0}), 0u);
  EXPECT_EQ(vm::block_size(c), 0u);
  call(bi_free, {a});
  call(bi_free, {b});
}

// Blocks the engine made for itself (a context record, a plane's pixels, the extern area) are
// live blocks too, but not the script's: free, realloc and realloc to 0 leave them as they are.
TEST_F(MemoryBuiltins, TheEnginesOwnBlocksAreNotTheScriptsToFree) {
  const std::uint32_t engine = vm::alloc(64, true);
  ASSERT_NE(engine, 0u);
  EXPECT_EQ(call(bi_free, {engine}), 1u);
  EXPECT_EQ(call(bi_realloc, {engine, 4096}), 0u);
  EXPECT_EQ(call(bi_realloc, {engine, 0}), 0u);
  EXPECT_EQ(vm::block_size(engine), 64u);
  // A block the script was given stays its own after realloc moves it.
  const std::uint32_t mine = call(bi_malloc, {16});
  const std::uint32_t moved = call(bi_realloc, {mine, 1 << 20});
  ASSERT_NE(moved, 0u);
  EXPECT_EQ(call(bi_free, {moved}), 1u);
  EXPECT_EQ(vm::block_size(moved), 0u);
  // At the end of a run the blocks the scripts kept go; the engine's stay.
  const std::uint32_t kept = call(bi_malloc, {100});
  vm::free_script_blocks();
  EXPECT_EQ(vm::block_size(kept), 0u);
  EXPECT_EQ(vm::block_size(engine), 64u);
  vm::free(engine);
}

TEST_F(MemoryBuiltins, CopyCompareAndSwap) {
  const std::uint32_t s = text("0123456789");
  call(bi_memmove, {s + 2, s, 6});  // overlapping forward
  EXPECT_EQ(read(s), "0101234589");
  call(bi_memcpy, {s, s + 2, 6});   // overlapping backward
  EXPECT_EQ(read(s), "0123454589");

  const std::uint32_t ab = text("ab"), ac = text("ac");
  EXPECT_EQ(as_int(call(bi_memcmp, {ab, ac, 2})), -1);
  EXPECT_EQ(as_int(call(bi_memcmp, {ac, ab, 2})), 1);
  EXPECT_EQ(as_int(call(bi_memcmp, {ab, ac, 1})), 0);
  const std::uint32_t high = text("\x80"), low = text("\x01");
  EXPECT_EQ(as_int(call(bi_memcmp, {high, low, 1})), 1);  // unsigned bytes

  const std::uint32_t x = text("abcd"), y = text("wxyz");
  EXPECT_EQ(call(bi_memswap, {x, y, 3}), 1u);
  EXPECT_EQ(read(x), "wxyd");
  EXPECT_EQ(read(y), "abcz");
  call(bi_memswap, {x, y, static_cast<std::uint32_t>(-5)});  // count <= 0: nothing
  EXPECT_EQ(read(x), "wxyd");
  // Overlapping, front to back: each step carries the first byte one place on.
  const std::uint32_t o = text("abcd");
  call(bi_memswap, {o, o + 1, 3});
  EXPECT_EQ(read(o), "bcda");

  call(bi_memset, {x, 0x141, 2});  // the low byte of the value
  EXPECT_EQ(read(x), "AAyd");
}

TEST_F(MemoryBuiltins, RangesOutsideAccessibleMemoryAreLeftAlone) {
  const std::uint32_t s = text("intact");
  const std::uint32_t far = 0xFFFFFF00u;  // far beyond anything allocated
  EXPECT_EQ(call(bi_memcpy, {s, far, 4}), 1u);
  EXPECT_EQ(call(bi_memcpy, {far, s, 4}), 1u);
  EXPECT_EQ(call(bi_memset, {0, 0, 16}), 1u);
  EXPECT_EQ(call(bi_memswap, {s, 16, 4}), 1u);
  EXPECT_EQ(call(bi_memcmp, {s, far, 4}), 0u);
  EXPECT_EQ(read(s), "intact");
}

// Scripts may touch every accessible byte, the slack past a block's requested size included,
// which the sanitized build keeps poisoned: the byte built-ins must not trip over it.
TEST_F(MemoryBuiltins, SlackPastARequestedSizeIsScriptMemory) {
  const std::uint32_t a = block(20), b = block(20);  // 16-byte granules: 32 bytes each
  EXPECT_EQ(call(bi_memset, {a, 'x', 32}), 1u);
  EXPECT_EQ(call(bi_memcpy, {b, a, 32}), 1u);
  EXPECT_EQ(as_int(call(bi_memcmp, {a, b, 32})), 0);
  EXPECT_EQ(call(bi_memswap, {a, b, 32}), 1u);
  EXPECT_EQ(call(bi_memmove, {a + 1, a, 31}), 1u);
  EXPECT_EQ(bytes(a, 20), std::string(20, 'x'));
}

}  // namespace
}  // namespace vorane::runtime::testing
