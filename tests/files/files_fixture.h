// Shared by the file-layer tests: a scratch folder that is the current directory while a test
// runs (script paths are relative to it), plain files and archives both looked up, code
// page 932 names written as UTF-8, and the layer's settings put back afterwards.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "files/files.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace vorane::files {

// Code page 932 bytes of a UTF-8 literal.
inline std::string cp(const std::string& utf8) { return platform::utf8_to_cp932(utf8).value(); }

class InScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::configure_reporter({.error_level = 1});
    FileOptions both;
    both.file_system = 3;
    configure(both);
  }
  void TearDown() override {
    configure({});
    platform::configure_reporter({});
  }

  // Writes an archive built from name (UTF-8) → bytes at `path` inside the folder.
  void write_archive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<std::pair<std::string, std::string>> converted;
    for (const auto& [name, data] : members) converted.emplace_back(cp(name), data);
    dir_.write(path, build_archive(converted, 0x1234u).value());
  }

  // The whole file as the layer finds it, or "<none>".
  static std::string contents(const std::string& utf8_name) {
    std::optional<std::string> bytes = read_whole_file(cp(utf8_name));
    return bytes ? *bytes : "<none>";
  }

  testing_support::TempDir dir_;

 private:
  testing_support::CurrentDirectory in_scratch_{dir_.path()};
};

}  // namespace vorane::files
