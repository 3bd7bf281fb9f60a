// Contexts, images and stacks in the script address space, and their reference counts.
#include <gtest/gtest.h>

#include "vm/vm.h"

namespace vorane::vm {
namespace {

// Reads the 32-bit reference count that the context shares with the contexts on its image. ptr
// turns the script address held in ref_count into a host pointer.
std::int32_t count_of(const Context* c) { return *ptr<std::int32_t>(c->ref_count); }

TEST(Context, ModuleContextLayout) {
  init_address_space();
  // The count word sits right after a 1000-byte image, at image_base + 1000. That makes the image
  // block at least 1004 bytes. r7 starts at the stack top, stack_base + 4096.
  Context* c = create_module_context(1000, 4096);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pc, c->image_base);
  EXPECT_EQ(c->ref_count, c->image_base + 1000);
  EXPECT_EQ(count_of(c), 1);
  EXPECT_EQ(c->r[7], c->stack_base + 4096);
  EXPECT_EQ(c->status, kRunning);
  EXPECT_GE(block_size(c->image_base), 1004u);
  EXPECT_GE(block_size(c->stack_base), 4096u);
  // Samples every 97th image byte (0, 97, …, 970) to show the image starts zeroed.
  for (std::uint32_t i = 0; i < 1000; i += 97) EXPECT_EQ(*ptr<std::uint8_t>(c->image_base + i), 0);
  free_context(c);
  free_context(nullptr);  // a no-op
}

TEST(Context, ThreadContextsShareTheImageUntilTheLastIsFreed) {
  init_address_space();
  // The module and both threads share one count: 1 + 2 = 3.
  Context* module = create_module_context(256, 8192);
  ASSERT_NE(module, nullptr);
  Context* own_stack = create_thread_context(module, 1024);
  // A stack size of 0 inherits the module's 8192 bytes instead of getting a separate stack.
  Context* inherited = create_thread_context(module, 0);
  ASSERT_NE(own_stack, nullptr);
  ASSERT_NE(inherited, nullptr);
  EXPECT_EQ(own_stack->image_base, module->image_base);
  EXPECT_EQ(own_stack->pc, module->image_base);
  EXPECT_EQ(own_stack->stack_size, 1024);
  EXPECT_EQ(inherited->stack_size, 8192);
  EXPECT_NE(own_stack->stack_base, module->stack_base);
  EXPECT_EQ(count_of(module), 3);

  const std::uint32_t image = module->image_base;
  free_context(module);  // the threads still run the image
  EXPECT_GT(block_size(image), 0u);
  EXPECT_EQ(count_of(own_stack), 2);
  free_context(own_stack);
  EXPECT_GT(block_size(image), 0u);
  // Only this third free drops the count to zero and releases the image; block_size then reports
  // 0.
  free_context(inherited);
  EXPECT_EQ(block_size(image), 0u);
}

TEST(Context, ImpossibleSizesGiveNoContext) {
  init_address_space();
  const SpaceStats before = space_stats();
  // A negative image size and a zero stack size are both refused.
  EXPECT_EQ(create_module_context(-1, 4096), nullptr);
  EXPECT_EQ(create_module_context(16, 0), nullptr);
  EXPECT_EQ(create_module_context(0x7FFFFFFF, 0x7FFFFFFF), nullptr);  // the two blocks cannot both fit
  // Comparing live blocks shows a failed creation releases any block it had already taken.
  EXPECT_EQ(space_stats().live_blocks, before.live_blocks);              // nothing kept
}

TEST(Context, ExternAreaIsMadeOnce) {
  init_address_space();
  const std::uint32_t area = init_extern_area(8388608);
  ASSERT_NE(area, 0u);
  // A second call returns the existing area and keeps the first size.
  EXPECT_EQ(init_extern_area(16), area);
  EXPECT_EQ(extern_area_size(), 8388608u);
  // 8388608 − 4 is the last word of the area, and it reads as zero.
  EXPECT_EQ(*ptr<std::uint32_t>(area + 8388604), 0u);
  free_extern_area();
  EXPECT_EQ(extern_area(), 0u);
}

}  // namespace
}  // namespace vorane::vm
