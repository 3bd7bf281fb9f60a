// The debug output list: log_out and log_clear with and without the list, and long lines.
#include <gtest/gtest.h>

#include "shell/shell.h"

namespace vorane::shell {
namespace {

// Argument words in script memory: the format's address, then the values.
class Call {
 public:
  Call(const std::string& format, std::vector<std::uint32_t> values) {
    vm::init_address_space();
    text_ = vm::alloc(static_cast<std::uint32_t>(format.size() + 1), true);
    vm::write_string(text_, format);
    words_ = vm::alloc(4 * static_cast<std::uint32_t>(values.size() + 1), true);
    vm::store_word(words_, text_);
    for (std::size_t k = 0; k < values.size(); ++k) vm::store_word(words_ + 4 * static_cast<std::uint32_t>(k + 1), values[k]);
  }
  ~Call() {
    vm::free(text_);
    vm::free(words_);
  }
  vm::Args args() const { return vm::Args(words_); }

 private:
  std::uint32_t text_, words_;
};

TEST(DebugLog, LinesAndCountsOnlyWithTheList) {
  configure_debug_log(false);
  EXPECT_EQ(bi_log_out(Call("x %d", {1}).args()), 0u);
  EXPECT_EQ(bi_log_clear(Call("", {}).args()), 0u);
  EXPECT_EQ(debug_log().count, 0);

  configure_debug_log(true);
  EXPECT_EQ(bi_log_out(Call("value %d of %s", {7, 0}).args()), 1u);
  EXPECT_EQ(bi_log_out(Call("ab", {}).args()), 1u);
  DebugLog log = debug_log();
  ASSERT_EQ(log.count, 2);
  EXPECT_EQ(log.lines[0], "value 7 of (null)");
  EXPECT_EQ(log.appended, 2u);
  EXPECT_EQ(bi_log_clear(Call("", {}).args()), 1u);
  EXPECT_EQ(debug_log().count, 0);
  EXPECT_EQ(debug_log().lines.size(), 0u);
  EXPECT_EQ(debug_log().clears, 1u);
  // The window reads a range of the kept lines with the counters.
  bi_log_out(Call("one", {}).args());
  bi_log_out(Call("two", {}).args());
  const DebugLogView view = debug_log_view(1, 5);
  EXPECT_EQ(view.size, 2u);
  EXPECT_EQ(view.appended, 4u);
  EXPECT_EQ(view.lines, std::vector<std::string>{"two"});
  configure_debug_log(false);
}

TEST(DebugLog, KeepsTheNewestLinesOnly) {
  configure_debug_log(true);
  const int written = static_cast<int>(kDebugLogKeptLines) + 5;
  for (int i = 0; i < written; ++i) bi_log_out(Call("line %d", {static_cast<std::uint32_t>(i)}).args());
  const DebugLog log = debug_log();
  EXPECT_EQ(log.count, written);
  ASSERT_EQ(log.lines.size(), kDebugLogKeptLines);
  EXPECT_EQ(log.lines.front(), "line 5");
  EXPECT_EQ(log.lines.back(), "line " + std::to_string(written - 1));
  configure_debug_log(false);
}

TEST(DebugLog, LongLinesStopAt4095BytesWithoutSplittingACharacter) {
  configure_debug_log(true);
  // 4094 ASCII bytes then double-byte characters: the one that would cross byte 4095 goes.
  bi_log_out(Call(std::string(4094, 'a') + "\x82\xA0\x82\xA0", {}).args());
  bi_log_out(Call(std::string(5000, 'b'), {}).args());
  const DebugLog log = debug_log();
  ASSERT_EQ(log.count, 2);
  EXPECT_EQ(log.lines[0], std::string(4094, 'a'));
  EXPECT_EQ(log.lines[1].size(), 4095u);
  configure_debug_log(false);
}

}  // namespace
}  // namespace vorane::shell
