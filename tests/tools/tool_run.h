// Runs vorane-tool as an author does, in a folder of the test's own.
#pragma once

#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace vorane::testing_support {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs vorane-tool with `args` (shell words) in `dir`; stdout and stderr are captured.
inline ToolRun tool(const std::string& dir, const std::string& args) {
  const std::string err_file = dir + "/.stderr";
  const std::string command = "cd '" + dir + "' && " + VORANE_TOOL + " " + args + " 2>'" + err_file + "'";
  const CommandRun ran = run_command(command);
  ToolRun run{ran.status, ran.out, read_file(err_file)};
  std::filesystem::remove(err_file);
  return run;
}

}  // namespace vorane::testing_support
