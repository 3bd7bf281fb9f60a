// vorane-tool's subcommands: each takes its own arguments (argv[0] is the subcommand's name)
// and returns the process exit status.
#pragma once

namespace vorane::tools {

int run_builtins(int argc, char** argv);

}  // namespace vorane::tools
