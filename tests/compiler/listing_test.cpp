// Listings of small programs against expected text: instruction lines, labels, data, the
// source echo and the totals.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "compiler/harness.h"
#include "support/temp_dir.h"

namespace vorane {
namespace {

// Reads the whole file in binary mode, so carriage returns survive and listings compare byte for
// byte; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Puts the listing source into the runner's in-memory files and compiles it with a listing written
// into `dir`, echoing source lines only when `echo` is set. A failed ASSERT here leaves only this
// helper, so the caller goes on and then finds the listing missing or different.
void compile_with_listing(const std::string& name, bool echo, const testing_support::TempDir& dir) {
  testing_support::ScriptRunner runner;
  runner.files[name] = slurp(std::string(VORANE_SOURCE_DIR) + "/tests/compiler/listings/" + name);
  runner.options.listing = true;
  runner.options.echo = echo;
  runner.options.listing_directory = dir.path();
  ASSERT_TRUE(runner.compile(runner.files[name], name)) << runner.result.messages;
}

// For each pair, the listing written as <name>.txt in a fresh temporary directory must equal the
// checked-in <name>.txt exactly.
TEST(Listing, MatchesExpectedText) {
  for (const auto& [name, echo] : {std::pair{"small", true}, std::pair{"switch", false}}) {
    testing_support::TempDir dir;
    compile_with_listing(std::string(name) + ".c", echo, dir);
    EXPECT_EQ(slurp(dir / (std::string(name) + ".txt")),
              slurp(std::string(VORANE_SOURCE_DIR) + "/tests/compiler/listings/" + name + ".txt"))
        << name;
  }
}

// With echo off, no line may start with '*', which this check treats as the mark of echoed source,
// while the instruction lines around the call to square must still be there.
TEST(Listing, SourceLinesOnlyWithEcho) {
  testing_support::TempDir dir;
  compile_with_listing("small.c", false, dir);
  const std::string text = slurp(dir / "small.txt");
  EXPECT_EQ(text.find("\n*"), std::string::npos);
  EXPECT_NE(text.find("\tcall\tsquare\n\tadd\t\tr7, $4\n"), std::string::npos);
}

}  // namespace
}  // namespace vorane
