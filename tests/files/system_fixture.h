// Shared by the tests of the file built-ins: script memory for their arguments, a scratch
// folder that is the current directory, and HOME and XDG_DATA_HOME inside it, so the system
// folders and the stand-in Windows folder are made there and nowhere else.
#pragma once

#include <cstdlib>

#include "files/files.h"
#include "support/script_fixture.h"
#include "support/temp_dir.h"

namespace vorane::files {

class FileBuiltinTest : public testing_support::ScriptTest {
 protected:
  FileBuiltinTest() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "home/.local/share").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~FileBuiltinTest() override {
    close_script_handles();
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  std::string file(const std::string& name) { return testing_support::read_file(dir_ / name); }

  testing_support::TempDir dir_;

 private:
  testing_support::CurrentDirectory in_scratch_{dir_.path()};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vorane::files
