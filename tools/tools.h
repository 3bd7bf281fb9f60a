// vorane-tool's subcommands: each takes its own arguments (argv[0] is the subcommand's name)
// and returns the process exit status.
#pragma once

#include <string>
#include <string_view>

namespace vorane::tools {

int run_builtins(int argc, char** argv);
int run_archive(int argc, char** argv);  // archive_command.cpp
int run_pack(int argc, char** argv);     // pack_command.cpp
int run_unpack(int argc, char** argv);   // pack_command.cpp
int run_compile(int argc, char** argv);  // compile_command.cpp
int run_header(int argc, char** argv);   // header_command.cpp
int run_doc(int argc, char** argv);      // doc_command.cpp
int run_new(int argc, char** argv);      // new_command.cpp
int run_model(int argc, char** argv);    // model_command.cpp

// The generated reference documents that `doc` writes.
std::string builtins_reference();       // builtins_reference.cpp: builtins.md
std::string configuration_reference();  // configuration_reference.cpp: configuration.md
std::string messages_reference();       // messages_reference.cpp: messages.md

// new_command.cpp: why `name` cannot name a new game (empty when it can).
std::string game_name_problem(std::string_view name);
// game_template.cpp: a new game's NAME.cfg and NAME/main.c, for a code page 932 name.
std::string new_game_config(const std::string& name);
std::string new_game_main_script(const std::string& name);

}  // namespace vorane::tools
