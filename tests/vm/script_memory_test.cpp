// Host access to script-chosen memory stays inside accessible memory.
#include <gtest/gtest.h>

#include "vm/vm.h"

namespace vorane::vm {
namespace {

TEST(ScriptMemory, StringsAndBytesWithinAccessibleMemory) {
  init_address_space();
  const std::uint32_t block = alloc(64, true);
  ASSERT_TRUE(write_string(block, "\x83\x66\x81\x5B\x83\x5E"));  // データ
  EXPECT_EQ(string_length(block), 6u);
  EXPECT_EQ(read_string(block), "\x83\x66\x81\x5B\x83\x5E");

  std::uint8_t out[4] = {};
  EXPECT_TRUE(read_bytes(block, out, 4));
  EXPECT_EQ(out[0], 0x83);
  EXPECT_TRUE(write_bytes(block + 60, "abcd", 4));

  // The null region and ranges past the committed top (at most 4 GiB) are refused, not touched.
  for (std::uint32_t bad : {0u, 100u, kNullRegionBytes - 1}) {
    EXPECT_FALSE(string_length(bad)) << bad;
    EXPECT_FALSE(write_string(bad, "x")) << bad;
  }
  for (std::uint32_t bad : {0u, kNullRegionBytes - 2, 0xFFFFFFFEu}) {
    EXPECT_FALSE(read_bytes(bad, out, 4)) << bad;
    EXPECT_FALSE(write_bytes(bad, out, 4)) << bad;
  }
  free(block);
}

TEST(ScriptMemory, UnterminatedStringEndsAtTheEndOfAccessibleMemory) {
  init_address_space();
  const std::uint64_t top = g_accessible_top.load();
  const std::uint32_t last = static_cast<std::uint32_t>(top - 8);
  // The last bytes of accessible memory, whatever holds them: no NUL up to the top.
  std::uint8_t saved[8];
  ASSERT_TRUE(read_bytes(last, saved, 8));
  ASSERT_TRUE(write_bytes(last, "XXXXXXXX", 8));
  EXPECT_FALSE(string_length(last));
  EXPECT_FALSE(read_string(last));
  ASSERT_TRUE(write_bytes(last, saved, 8));
}

}  // namespace
}  // namespace vorane::vm
