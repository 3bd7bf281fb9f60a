// The seven built-ins over the scripts' 16 read handles, called with argument blocks in the
// script space, and once through the trap dispatcher.
#include <gtest/gtest.h>

#include "files_fixture.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace vorane::files {
namespace {

// Each test starts with a fresh script address space and every script handle closed, so handle
// numbers begin at 1 whatever an earlier test left open. Each block the test allocates through
// keep() is freed on teardown.
class Builtins : public InScratchFolder {
 protected:
  void SetUp() override {
    InScratchFolder::SetUp();
    vm::init_address_space();
    close_script_handles();
  }
  void TearDown() override {
    // Handles are closed and blocks freed before the base fixture puts the layer's settings back.
    close_script_handles();
    for (std::uint32_t block : blocks_) vm::free(block);
    InScratchFolder::TearDown();
  }

  // A NUL-terminated copy of the string in script memory.
  std::uint32_t str(const std::string& text) {
    // One byte more than the text holds, for the NUL that write_string ends it with.
    const std::uint32_t a = keep(vm::alloc(static_cast<std::uint32_t>(text.size()) + 1, true));
    vm::write_string(a, text);
    return a;
  }
  std::uint32_t keep(std::uint32_t block) {
    blocks_.push_back(block);
    return block;
  }
  // Runs the handler over an argument block holding `words`; the result as a signed word.
  std::int32_t call(vm::BuiltinHandler handler, std::initializer_list<std::uint32_t> words) {
    // Four bytes per argument word plus four more; for example, three words take a 16-byte block.
    const std::uint32_t block = keep(vm::alloc(4 * static_cast<std::uint32_t>(words.size()) + 4, true));
    std::uint32_t at = block;
    for (std::uint32_t w : words) vm::store_word(at, w), at += 4;
    // The handler's unsigned word is read as signed, so failures such as -1 compare as negative
    // numbers.
    return static_cast<std::int32_t>(handler(vm::Args(block)));
  }

  std::vector<std::uint32_t> blocks_;
};

TEST_F(Builtins, SixteenHandlesLowestFreeFirst) {
  dir_.write("f.txt", "x");
  const std::uint32_t name = str("f.txt");
  // Each open takes the lowest free handle, so sixteen opens of the same file give 1 through 16 in
  // order.
  for (int h = 1; h <= kScriptHandles; ++h) EXPECT_EQ(call(bi_pack_open, {name}), h);
  EXPECT_EQ(call(bi_pack_open, {name}), 0);  // the 17th
  // Freeing 5 makes it the lowest free handle, so the next open gets it back.
  EXPECT_EQ(call(bi_pack_close, {5}), 1);
  EXPECT_EQ(call(bi_pack_open, {name}), 5);
  // Numbers outside 1..16 are refused with 0.
  EXPECT_EQ(call(bi_pack_close, {0}), 0);
  EXPECT_EQ(call(bi_pack_close, {17}), 0);
  EXPECT_EQ(call(bi_pack_close, {3}), 1);
  EXPECT_EQ(call(bi_pack_close, {3}), 1);    // closing a closed handle is still a valid handle
  // Handle 3 was accepted by close but no longer has a file behind it, so pack_size reports -1.
  EXPECT_EQ(call(bi_pack_size, {3}), -1);
  close_script_handles();
  EXPECT_EQ(call(bi_pack_open, {name}), 1);
  EXPECT_EQ(call(bi_pack_open, {str("missing.txt")}), 0);
}

TEST_F(Builtins, PackSaveThenReadThroughAHandle) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 17) + "\n";
  const std::uint32_t data = str(text);
  // Without the save folder, pack_save fails with 0 rather than creating the folder.
  ASSERT_EQ(call(bi_pack_save, {str("save\\p.dat"), data, static_cast<std::uint32_t>(text.size())}), 0);  // no folder
  std::filesystem::create_directory(dir_ / "save");
  ASSERT_EQ(call(bi_pack_save, {str("save\\p.dat"), data, static_cast<std::uint32_t>(text.size())}), 1);
  const std::string on_disk = testing_support::read_file(dir_ / "save/p.dat");
  // The file holds exactly compress() of the text. The 17 repeating lines pack to under a quarter
  // of the size.
  const std::vector<std::uint8_t> packed = compress(std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(on_disk, std::string(packed.begin(), packed.end()));
  EXPECT_LT(on_disk.size(), text.size() / 4);

  // The name differs in case and uses a backslash, yet it finds save/p.dat. pack_size then reports
  // the unpacked length.
  const std::int32_t h = call(bi_pack_open, {str("SAVE\\P.DAT")});
  ASSERT_GT(h, 0);
  const auto u = static_cast<std::uint32_t>(h);
  EXPECT_EQ(call(bi_pack_size, {u}), static_cast<std::int32_t>(text.size()));
  const std::uint32_t buffer = keep(vm::alloc(100, true));
  EXPECT_EQ(call(bi_pack_seek, {u, 5, 0}), 5);
  EXPECT_EQ(call(bi_pack_read, {u, buffer, 6}), 6);
  EXPECT_EQ(vm::read_string(buffer).value(), "0\nline");
  // Origin 2 counts from the end: -3 as a word lands 3 bytes before it, so a read of 100 gets only
  // those 3.
  EXPECT_EQ(call(bi_pack_seek, {u, static_cast<std::uint32_t>(-3), 2}), static_cast<std::int32_t>(text.size()) - 3);
  EXPECT_EQ(call(bi_pack_read, {u, buffer, 100}), 3);
  // Origin 1 counts from the current position, which is now the end, so +1 would pass it and
  // fails. The next line shows the failed seek left the position unchanged.
  EXPECT_EQ(call(bi_pack_seek, {u, 1, 1}), -1);
  EXPECT_EQ(call(bi_pack_seek, {u, 4, 7}), static_cast<std::int32_t>(text.size()));  // unknown origin: stays
  EXPECT_EQ(call(bi_pack_read, {u, buffer, static_cast<std::uint32_t>(-1)}), -1);
  EXPECT_EQ(call(bi_pack_read, {u, 16, 4}), -1);  // a buffer in the null region
  EXPECT_EQ(call(bi_pack_read, {9, buffer, 4}), -1);
  EXPECT_EQ(call(bi_pack_seek, {0, 0, 0}), -1);
}

TEST_F(Builtins, MloadTakesOffsetAndSize) {
  dir_.write("m.bin", "0123456789");
  const std::uint32_t name = str("m.bin");
  const struct {
    std::int32_t offset, size;
    std::string expected;
  } cases[] = {{0, 0, "0123456789"}, {0, -1, "0123456789"}, {3, 4, "3456"}, {8, 5, std::string("89\0\0\0", 5)}, {-4, 2, "01"}};
  for (const auto& c : cases) {
    const auto block = static_cast<std::uint32_t>(
        call(bi_mload, {name, static_cast<std::uint32_t>(c.offset), static_cast<std::uint32_t>(c.size)}));
    ASSERT_NE(block, 0u) << c.offset << "," << c.size;
    // The block may be larger than asked for, so only its first bytes are compared.
    EXPECT_EQ(vm::block_size(block) >= c.expected.size(), true);
    std::string got(c.expected.size(), '?');
    vm::read_bytes(block, got.data(), static_cast<std::uint32_t>(got.size()));
    EXPECT_EQ(got, c.expected) << c.offset << "," << c.size;
    vm::free(block);
  }
  EXPECT_EQ(call(bi_mload, {str("none.bin"), 0, 0}), 0);
}

TEST_F(Builtins, ReachableThroughTheDispatcher) {
  dir_.write("d.txt", "dispatch");
  testing_support::Machine m;
  const int index = vm::find_builtin("pack_size");
  ASSERT_GE(index, 0);
  // Handlers for pack_open and pack_size and the trap handler are all cleared at the end, so no
  // later test inherits them.
  vm::set_builtin_handler(vm::find_builtin("pack_open"), bi_pack_open);
  vm::set_builtin_handler(index, bi_pack_size);
  vm::install_trap_handler(vm::dispatch_trap);
  const std::uint32_t name = str("d.txt");
  // r0 = pack_open("d.txt"); r1 = r0; r0 = pack_size(r1)
  auto stub = [&](int number) {
    // Each stub jumps over its own trap-and-return body, so laying a stub out does not run it. The
    // jump is patched to the address just past the ret, and the stub's entry is its trap.
    const std::uint32_t skip = m.emit(vm::Op::jmp);
    const std::uint32_t entry = m.emit(vm::Op::trap, 0, 0, static_cast<std::uint32_t>(number));
    m.emit(vm::Op::ret);
    m.patch(skip, m.here());
    return entry;
  };
  const std::uint32_t open_stub = stub(vm::find_builtin("pack_open"));
  const std::uint32_t size_stub = stub(index);
  // pack_open's result comes back in r0 and is pushed as pack_size's argument. r2 then holds 8,
  // the length of "dispatch".
  m.emit(vm::Op::push_i, 0, 0, name);
  m.emit(vm::Op::call_a, 0, 0, open_stub);
  m.emit(vm::Op::add_ri, 7, 7, 4);
  m.emit(vm::Op::push_r, 0, 0);
  m.emit(vm::Op::call_a, 0, 0, size_stub);
  m.emit(vm::Op::add_ri, 7, 7, 4);
  m.emit(vm::Op::movl_rr, 2, 0);
  m.run(20);
  EXPECT_EQ(m.ctx->r[2], 8u);
  vm::install_trap_handler(nullptr);
  vm::set_builtin_handler(vm::find_builtin("pack_open"), nullptr);
  vm::set_builtin_handler(index, nullptr);
}

}  // namespace
}  // namespace vorane::files
