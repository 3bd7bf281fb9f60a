// Every program of the gcc corpus (tests/compiler/programs/), compiled by our compiler, runs
// by the interpreter and by the translator from the same start: equal at every slice's end
// and in the whole heap afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/harness.h"
#include "support/engines.h"

namespace vorane {
namespace {

TEST(Engines, GccCorpusProgramsMatchSliceForSlice) {
  const std::filesystem::path folder = std::filesystem::path(VORANE_SOURCE_DIR) / "tests/compiler/programs";
  int programs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".c") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    testing_support::ScriptRunner runner;
    ASSERT_TRUE(runner.compile(source.str())) << entry.path() << "\n" << runner.result.messages;
    vm::Context* ctx = runner.context;
    const testing_support::EngineComparison c = testing_support::compare_engines(
        ctx, {{ctx->image_base, static_cast<std::uint32_t>(ctx->image_size)},
              {ctx->stack_base, static_cast<std::uint32_t>(ctx->stack_size)}});
    const int at = c.first_difference();
    EXPECT_EQ(at, -1) << entry.path().filename() << "\n" << c.describe(at);
    EXPECT_TRUE(c.memory_equal) << entry.path().filename();
    EXPECT_EQ(c.translated.back().outcome, vm::kFinished) << entry.path().filename();
    ++programs;
  }
  EXPECT_GT(programs, 40);
}

}  // namespace
}  // namespace vorane
