// The script header: one #trap directive and one prototype per built-in, in table order, so
// that a script including it reaches built-in n through the stub of the n-th prototype.
#include <string_view>

#include "compiler/compiler.h"

namespace vorane::compiler {
namespace {

struct Signature {
  std::string_view name;
  const char* result;
  const char* parameters;
};

constexpr Signature kSignatures[] = {
#define SIGNATURE(name, result, parameters) {#name, result, parameters},
#include "vm/builtin_signatures.def"
#undef SIGNATURE
};

constexpr std::string_view kTableNames[] = {
#define BUILTIN(index, name, arguments, yield, owner, meaning) #name,
#include "vm/builtins.def"
#undef BUILTIN
};

constexpr bool same_names() {
  for (std::size_t i = 0; i < std::size(kTableNames); ++i)
    if (kSignatures[i].name != kTableNames[i]) return false;
  return true;
}
static_assert(std::size(kSignatures) == vm::kBuiltinCount && std::size(kTableNames) == vm::kBuiltinCount);
static_assert(same_names(), "builtin_signatures.def must list the built-ins of builtins.def in order");

}  // namespace

std::string script_header() {
  std::string text =
      "// vorane.h: every built-in function, in table order. Include it before any other #trap\n"
      "// directive: the n-th #trap of a compilation reaches built-in n.\n";
  for (const Signature& s : kSignatures) {
    text += "#trap\n";
    text += s.result;
    text += ' ';
    text += s.name;
    text += '(';
    text += s.parameters;
    text += ");\n";
  }
  return text;
}

}  // namespace vorane::compiler
