// `vorane-tool archive create OUT.bin DIR | list IN.bin | extract IN.bin DIR`: the ".bin"
// archive format read by the file layer.
#include <cstdio>
#include <cstring>
#include <string>

#include "files/files.h"
#include "tools/tools.h"

namespace vorane::tools {
namespace {

int archive_usage(FILE* out) {
  std::fprintf(out,
               "usage: vorane-tool archive create OUT.bin DIR\n"
               "       vorane-tool archive list IN.bin\n"
               "       vorane-tool archive extract IN.bin DIR\n"
               "\n"
               "create: every regular file below DIR becomes a member named by its path relative\n"
               "  to DIR, with '\\' separators, in code page 932 (converted from the UTF-8 file\n"
               "  names; a name that cannot be converted, that holds a '\\', or that differs from\n"
               "  another only in ASCII letter case is refused). Members are sorted by the\n"
               "  lookup's comparison: ASCII letters folded to lower case, '/' as '\\', a\n"
               "  double-byte character as one unit after every single byte.\n"
               "list: one line per member: size in bytes, a tab, the name (UTF-8).\n"
               "extract: writes every member below DIR; names that would leave DIR are refused.\n"
               "\n"
               "Format (32-bit little-endian numbers): \"VRN-ARC2\", seed, entry count, name-block\n"
               "size, entries of {name offset, data offset, size}, the NUL-terminated names, the\n"
               "data. The count, the name-block size and every entry word are XORed with\n"
               "successive outputs of a generator seeded with the seed; one step is\n"
               "  s ^= 0x%08X; s ^= (s << 13) ^ (s >> 17) ^ (s << 5); output s\n",
               static_cast<unsigned>(files::kMaskConstant));
  // Asking for help exits 0, and any misuse exits 2.
  return out == stdout ? 0 : 2;
}

}  // namespace

int run_archive(int argc, char** argv) {
  // A help flag is recognised only as the first word after the subcommand name (argv[0] is
  // "archive").
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return archive_usage(stdout);
  if (argc < 3) return archive_usage(stderr);
  const std::string command = argv[1];
  std::string error;
  // Each command needs its exact argument count; "create" or "extract" with three words, or "list"
  // with four, goes to usage with status 2.
  if (command == "create" && argc == 4) {
    if (files::create_archive_from_tree(argv[2], argv[3], &error)) return 0;
  } else if (command == "list" && argc == 3) {
    if (const auto members = files::list_archive(argv[2], &error)) {
      // Each listed line gives the size, a tab and the name as list_archive returned it.
      for (const auto& [name, size] : *members) std::printf("%u\t%s\n", size, name.c_str());
      return 0;
    }
  } else if (command == "extract" && argc == 4) {
    if (files::extract_archive_to_tree(argv[2], argv[3], &error)) return 0;
  } else {
    return archive_usage(stderr);
  }
  // Every failed create, list or extract lands here with status 1 and the error text the file
  // layer filled in.
  std::fprintf(stderr, "vorane-tool archive: %s\n", error.c_str());
  return 1;
}

}  // namespace vorane::tools
