// The script header: the record structs of script_records.def, then one #trap directive and
// one prototype per built-in, in table order, so that a script including it reaches built-in
// n through the stub of the n-th prototype. Each prototype carries the table's meaning.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"

namespace vorane::compiler {
namespace {

struct Signature {
  std::string_view name;
  std::string_view result;
  std::string_view parameters;
};

constexpr Signature kSignatures[] = {
#define SIGNATURE(name, result, parameters) {#name, result, parameters},
#include "vm/builtin_signatures.def"
#undef SIGNATURE
};

struct TableRow {
  std::string_view name;
  int arguments;
  std::string_view meaning;
};

constexpr TableRow kTable[] = {
#define BUILTIN(index, name, arguments, yield, owner, meaning) {#name, arguments, meaning},
#include "vm/builtins.def"
#undef BUILTIN
};

// Group titles by the index of their first built-in.
struct GroupStart {
  int first;
  std::string_view title;
  std::string_view note;
};

constexpr int kGroupCount = 0
#define BUILTIN_GROUP(title, note) +1
#define BUILTIN(index, name, arguments, yield, owner, meaning)
#include "vm/builtins.def"
#undef BUILTIN
#undef BUILTIN_GROUP
    ;

constexpr auto kGroups = [] {
  std::array<GroupStart, kGroupCount> groups{};
  int next_index = 0, g = 0;
#define BUILTIN_GROUP(title, note) groups[g++] = {next_index, title, note};
#define BUILTIN(index, name, arguments, yield, owner, meaning) next_index = index + 1;
#include "vm/builtins.def"
#undef BUILTIN
#undef BUILTIN_GROUP
  return groups;
}();

constexpr bool is_variadic(std::string_view parameters) { return parameters.ends_with("..."); }

// Argument words of a parameter list: one per parameter (commas outside parentheses separate
// them, as in `int (*function)(), int argument`); 0 for an empty list.
constexpr int parameter_words(std::string_view parameters) {
  if (parameters.empty()) return 0;
  int words = 1, depth = 0;
  for (char c : parameters) {
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (c == ',' && depth == 0) ++words;
  }
  return words;
}

constexpr bool same_names() {
  for (std::size_t i = 0; i < std::size(kTable); ++i)
    if (kSignatures[i].name != kTable[i].name) return false;
  return true;
}

// A variadic built-in (-1 words) documents its fixed parameters and ends in "..."; any other
// declares exactly its argument words.
constexpr bool same_word_counts() {
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    const std::string_view parameters = kSignatures[i].parameters;
    if (kTable[i].arguments < 0 ? !is_variadic(parameters)
                                : is_variadic(parameters) || parameter_words(parameters) != kTable[i].arguments)
      return false;
  }
  return true;
}

static_assert(std::size(kSignatures) == vm::kBuiltinCount && std::size(kTable) == vm::kBuiltinCount);
static_assert(same_names(), "builtin_signatures.def must list the built-ins of builtins.def in order");
static_assert(same_word_counts(), "a signature's parameters must match the argument words of builtins.def");

struct RecordLine {
  bool opens;  // a RECORD row; otherwise a FIELD of the last one
  std::string_view text;
  int size;
  std::string_view meaning;
};

constexpr RecordLine kRecordLines[] = {
#define RECORD(tag, size, meaning) {true, #tag, size, meaning},
#define FIELD(declaration, meaning) {false, declaration, 0, meaning},
#include "compiler/script_records.def"
#undef FIELD
#undef RECORD
};

// "char *" + "strchr" gives "char *strchr", "int" + "abs" gives "int abs".
std::string declare(std::string_view type, std::string_view name) {
  std::string text(type);
  if (!text.ends_with('*')) text += ' ';
  text += name;
  return text;
}

}  // namespace

std::vector<ScriptRecord> script_records() {
  std::vector<ScriptRecord> records;
  for (const RecordLine& line : kRecordLines)
    if (line.opens) records.push_back({line.text, line.size, line.meaning});
  return records;
}

std::string script_record_declarations() {
  std::string text;
  for (std::size_t i = 0; i < std::size(kRecordLines);) {
    const RecordLine& record = kRecordLines[i++];
    const std::size_t first_field = i;
    std::size_t width = 0;  // of the longest member declaration, so that the comments line up
    for (; i < std::size(kRecordLines) && !kRecordLines[i].opens; ++i) width = std::max(width, kRecordLines[i].text.size() + 1);
    if (!text.empty()) text += '\n';
    text += "// " + std::string(record.meaning) + "; " + std::to_string(record.size) + " bytes\n";
    text += "struct " + std::string(record.text) + " {\n";
    for (std::size_t f = first_field; f < i; ++f) {
      std::string member = "  " + std::string(kRecordLines[f].text) + ";";
      if (!kRecordLines[f].meaning.empty()) {
        member.resize(width + 2, ' ');
        member += "  // " + std::string(kRecordLines[f].meaning);
      }
      text += member + "\n";
    }
    text += "};\n";
  }
  return text;
}

std::string builtin_prototype(int index) {
  const Signature& s = kSignatures[index];
  return declare(s.result, s.name) + "(" + std::string(s.parameters) + ")";
}

std::vector<BuiltinGroup> builtin_groups() {
  std::vector<BuiltinGroup> groups;
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    const int end = g + 1 < kGroups.size() ? kGroups[g + 1].first : vm::kBuiltinCount;
    groups.push_back({kGroups[g].title, kGroups[g].note, kGroups[g].first, end});
  }
  return groups;
}

std::string script_header() {
  std::string text =
      "// vorane.h: every built-in function, in table order, and the records they take by address.\n"
      "// Include it before any other #trap directive: the n-th #trap of a compilation reaches\n"
      "// built-in n. Each parameter is one argument word; calls are not checked against the\n"
      "// parameter types, which say what the word holds. `void` is `int` in scripts, so `void *`\n"
      "// is `int *`. A variadic built-in is declared with its parameters in a comment.\n"
      "\n";
  text += script_record_declarations();
  for (const BuiltinGroup& group : builtin_groups()) {
    text += "\n// ---- " + std::string(group.title);
    if (!group.note.empty()) text += " (" + std::string(group.note) + ")";
    text += "\n";
    for (int i = group.first; i < group.end; ++i) {
      const Signature& s = kSignatures[i];
      text += "#trap\n";
      if (is_variadic(s.parameters)) text += declare(s.result, s.name) + "(/* " + std::string(s.parameters) + " */);";
      else text += builtin_prototype(i) + ";";
      text += "  // " + std::string(kTable[i].meaning) + "\n";
    }
  }
  return text;
}

}  // namespace vorane::compiler
