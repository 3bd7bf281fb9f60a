// Dynamic libraries: loading by path, procedure records, calls of 0–12 int arguments in order
// through the caller's argument-count marker, the low 32 bits of a result, and records voided
// by unloading.
#include "script_fixture.h"

namespace vorane::runtime {
namespace {

class LibraryTest : public testing::ScriptTest {
 protected:
  ~LibraryTest() override {
    vm::set_current_context(nullptr);
    release_libraries();
  }
  std::uint32_t load() { return call(bi_dll_load, {text(VORANE_TEST_LIBRARY)}); }
  std::uint32_t proc(std::uint32_t library, const char* name) { return call(bi_dll_proc, {library, text(name)}); }

  // dll_call as a script calls it: the words on a stack whose return address is followed by
  // the `add r7, $N` marker giving their count.
  std::uint32_t call_with_marker(const std::vector<std::uint32_t>& words) {
    const std::uint32_t code = block(8), stack = block(4 + 4 * 64);
    const std::uint8_t marker[6] = {0x3B, 0x77, 0, 0, 0, 0};
    vm::write_bytes(code, marker, 6);
    vm::store_word(code + 2, static_cast<std::uint32_t>(words.size() * 4));
    vm::store_word(stack, code);
    for (std::size_t i = 0; i < words.size(); ++i) vm::store_word(stack + 4 + 4 * static_cast<std::uint32_t>(i), words[i]);
    context_.r[7] = stack;
    vm::set_current_context(&context_);
    return bi_dll_call(vm::Args(stack + 4));
  }

 private:
  vm::Context context_{};
};

TEST_F(LibraryTest, CallsPassWordsInOrderAndGiveTheLow32Bits) {
  const std::uint32_t library = load();
  ASSERT_LT(library, 256u);
  EXPECT_EQ(call_with_marker({proc(library, "args_0")}), 1000u);
  EXPECT_EQ(call_with_marker({proc(library, "args_1"), static_cast<std::uint32_t>(-7)}), static_cast<std::uint32_t>(-7));
  EXPECT_EQ(call_with_marker({proc(library, "args_3"), 1, 10, 100}), 321u);
  std::vector<std::uint32_t> twelve{proc(library, "args_12")};
  for (std::uint32_t k = 1; k <= 12; ++k) twelve.push_back(k);
  EXPECT_EQ(call_with_marker(twelve), 650u);  // Σ k²
  EXPECT_EQ(call_with_marker({proc(library, "wide"), 0xABCD}), 0xABCDu);
}

TEST_F(LibraryTest, OnlyLiveRecordsAreCalled) {
  const std::uint32_t library = load();
  const std::uint32_t record = proc(library, "args_0");
  EXPECT_EQ(proc(library, "no_such_function"), 0u);
  EXPECT_EQ(call_with_marker({record + 4}), 0u);  // not a record
  EXPECT_EQ(call_with_marker({0}), 0u);
  EXPECT_EQ(call_with_marker({}), 0u);
  EXPECT_EQ(call(bi_dll_unload, {library}), 1u);
  EXPECT_EQ(call_with_marker({record}), 0u);  // voided
  EXPECT_EQ(call(bi_dll_unload, {library}), 0u);
  EXPECT_EQ(call(bi_dll_unload, {256}), 0u);
  EXPECT_EQ(as_int(call(bi_dll_load, {text("no-such-library.so")})), -1);
  EXPECT_EQ(proc(300, "args_0"), 0u);
}

}  // namespace
}  // namespace vorane::runtime
