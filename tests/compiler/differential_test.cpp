// Differential tests: every program of tests/compiler/programs/ returns a checksum from main;
// gcc compiles it with the script language's types (32-bit int, signed char, packed
// structures, wrapping arithmetic) and must agree with our compiler running on the VM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "compiler/harness.h"
#include "support/oracles.h"
#include "support/temp_dir.h"

namespace vorane {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> program_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VORANE_SOURCE_DIR) + "/tests/compiler/programs"))
    if (entry.path().extension() == ".c") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// main's result of every program under gcc, by name; built once for the suite: one object
// file per program with only its main left global, one driver calling them all. Empty when
// gcc is missing or failed.
const std::map<std::string, std::int32_t>& gcc_results() {
  static const std::map<std::string, std::int32_t> results = [] {
    std::map<std::string, std::int32_t> out;
    if (std::system("gcc --version > /dev/null 2>&1") != 0) return out;
    static testing_support::TempDir dir;
    const std::vector<std::string> names = program_names();
    std::string objects;
    std::ofstream driver(dir / "driver.c");
    driver << "#include <stdio.h>\n";
    for (std::size_t i = 0; i < names.size(); ++i) driver << "int script_main_" << i << "();\n";
    driver << "int main(void) {\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string object = dir / (names[i] + ".o");
      const std::string build = "gcc -std=gnu89 -w -O0 -fsigned-char -fwrapv -fpack-struct=1 -Dmain=script_main_" +
                                std::to_string(i) + " -c '" + std::string(VORANE_SOURCE_DIR) + "/tests/compiler/programs/" +
                                names[i] + ".c' -o '" + object + "' && objcopy --keep-global-symbol=script_main_" +
                                std::to_string(i) + " '" + object + "'";
      if (std::system(build.c_str()) != 0) continue;
      objects += " '" + object + "'";
      driver << "  printf(\"" << names[i] << " %d\\n\", script_main_" << i << "());\n";
    }
    driver << "  return 0;\n}\n";
    driver.close();
    const std::string link = "gcc '" + (dir / "driver.c") + "'" + objects + " -o '" + (dir / "programs") + "' && '" +
                             (dir / "programs") + "' > '" + (dir / "out.txt") + "'";
    if (std::system(link.c_str()) != 0) return out;
    std::istringstream lines(slurp(dir / "out.txt"));
    std::string name;
    std::int32_t value;
    while (lines >> name >> value) out[name] = value;
    return out;
  }();
  return results;
}

class Differential : public ::testing::TestWithParam<std::string> {};

TEST_P(Differential, AgreesWithGcc) {
  VORANE_REQUIRE_ORACLE(testing_support::have_program("gcc"), "gcc");
  const auto& expected = gcc_results();
  const auto it = expected.find(GetParam());
  ASSERT_NE(it, expected.end()) << "gcc could not build or run " << GetParam();
  testing_support::ScriptRunner runner;
  ASSERT_TRUE(runner.compile(slurp(std::string(VORANE_SOURCE_DIR) + "/tests/compiler/programs/" + GetParam() + ".c")))
      << runner.result.messages;
  EXPECT_EQ(runner.run(), it->second);
  EXPECT_EQ(runner.context->status, vm::kFinished);
}

INSTANTIATE_TEST_SUITE_P(Programs, Differential, ::testing::ValuesIn(program_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorane
