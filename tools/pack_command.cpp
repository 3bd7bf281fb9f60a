// `vorane-tool pack IN OUT` / `unpack IN OUT`: the LZW compressed-file format that pack_save
// writes and the file layer expands on open.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "files/files.h"
#include "tools/tools.h"

namespace vorane::tools {
namespace {

// Returns nullopt only when IN cannot be opened or a read error sets badbit; the eof and failbit
// left by reaching the end are normal, and an empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Truncates OUT. The stream is checked after close, so a failed open, write or final flush all
// show up as false.
bool write_all(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// Shared by both directions: reads IN, transforms, writes OUT.
int convert(const char* tool, const char* failure, int argc, char** argv,
            std::optional<std::vector<std::uint8_t>> (*transform)(const std::vector<std::uint8_t>&)) {
  // argv[0] is the subcommand's name, so exactly IN and OUT make argc 3. A wrong count is a usage
  // error with status 2; every later failure returns 1.
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: vorane-tool %s IN OUT\n"
                 "Compressed file: bytes 61 63 70 00, the original size (32 bits), LZW codes of\n"
                 "9 bits upward (256 end, 257 one bit wider, 258 reset), most significant bit first.\n",
                 tool);
    return 2;
  }
  const auto input = read_all(argv[1]);
  if (!input) {
    std::fprintf(stderr, "vorane-tool %s: cannot read %s\n", tool, argv[1]);
    return 1;
  }
  const auto output = transform(*input);
  if (!output) {
    std::fprintf(stderr, "vorane-tool %s: %s %s\n", tool, argv[1], failure);
    return 1;
  }
  // OUT is opened only after the transform succeeds, so an unreadable or rejected input leaves any
  // existing OUT untouched.
  if (!write_all(argv[2], *output)) {
    std::fprintf(stderr, "vorane-tool %s: cannot write %s\n", tool, argv[2]);
    return 1;
  }
  return 0;
}

}  // namespace

int run_pack(int argc, char** argv) {
  return convert("pack", "is over 4 GiB, more than the size field holds", argc, argv, [](const std::vector<std::uint8_t>& in) -> std::optional<std::vector<std::uint8_t>> {
    // Exactly 0xFFFFFFFF bytes still fit the size field; one byte more is refused with the "over 4
    // GiB" message.
    if (in.size() > 0xFFFFFFFFu) return std::nullopt;  // the size field has 32 bits
    return files::compress(in);
  });
}

int run_unpack(int argc, char** argv) {
  // Any nullopt from files::expand is reported with the same message, whatever made the input
  // unusable.
  return convert("unpack", "is not a compressed file, or a damaged one", argc, argv, [](const std::vector<std::uint8_t>& in) { return files::expand(in); });
}

}  // namespace vorane::tools
