// The system built-ins on their hot paths, through the handlers with arguments and buffers
// in script memory, beside the library they stand on called directly: reg_search and
// reg_match beside Oniguruma on 256 KiB of code page 932 text (a literal and an alternation
// over the whole text, a loop of short searches), fread beside glibc's fread on a cached
// 64 MiB file (16 B, 4 KiB and 1 MiB elements), and text-mode fgets beside glibc's fgets.
#include <oniguruma.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "files/files.h"
#include "runtime/runtime.h"
#include "vm/vm.h"

namespace {

using namespace vorane;

// The text is built to stay just under this size, so it fits the script allocation of the same
// size made in Script.
constexpr std::size_t kTextBytes = 256 * 1024;
// The file ends up at least this size and passes it by less than one line. Throughput counts
// exactly this many bytes per pass.
constexpr std::size_t kFileBytes = 64 * 1024 * 1024;

// Converts a UTF-8 literal to code page 932 bytes, the encoding that both the handlers and
// Oniguruma's SJIS encoding search.
std::string cp(const char* utf8) { return platform::utf8_to_cp932(utf8).value(); }

// Japanese sentences with ASCII between them; the searched words only at the very end.
const std::string& japanese_text() {
  static const std::string text = [] {
    const std::string pieces[] = {cp("今日は良い天気です。"), cp("ソフトの表示を確認する能力。"), "ABC 123 ",
                                  cp("ひらがなとカタカナ、"), "\r\n"};
    // The fixed seed 3 gives the same piece order, and so the same text, in every run.
    std::mt19937 random(3);
    std::string t;
    while (t.size() < kTextBytes - 64) t += pieces[random() % std::size(pieces)];
    // The loop stops once the text holds at least kTextBytes - 64 bytes. The longest piece is 28
    // bytes and this tail is 12, so the text stays below kTextBytes. No piece contains 犬, 鳥 or 猫,
    // so the literal and the alternation first match here, and each search scans the whole text.
    t += cp("最後の猫です");
    return t;
  }();
  return text;
}

const std::string& data_file() {
  // The file is written once per process. The pid in the name keeps concurrent runs apart, and
  // main unlinks the file at exit.
  static const std::string path = [] {
    const std::string p = "/tmp/vorane-bench-system-" + std::to_string(::getpid());
    // Each line is 10 double-byte characters plus 23 ASCII bytes, 43 bytes in all. That makes
    // about 1.56 million lines, each far shorter than the 256-byte fgets limit.
    std::string line = cp("一行のテキストです、") + "0123456789 abcdefghij\r\n";
    std::ofstream out(p, std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += line.size()) out << line;
    return p;
  }();
  return path;
}

// Script memory for the handlers' arguments and data, made once.
struct Script {
  // These are script-memory addresses, made once and shared by every handler benchmark.
  std::uint32_t arguments, text, region, buffer, names;
  Script() {
    // The address space must exist before any vm::alloc.
    vm::init_address_space();
    arguments = vm::alloc(64, true);
    text = vm::alloc(kTextBytes, true);
    vm::write_bytes(text, japanese_text().data(), static_cast<std::uint32_t>(japanese_text().size()));
    // Room for the largest fread element (1 MiB) and for a 256-byte fgets line.
    buffer = vm::alloc(1024 * 1024 + 16, true);
    names = vm::alloc(512, true);
    // A single region, reused by every search and match.
    region = runtime::bi_match_new(vm::Args(arguments));
  }
  // Stores the words as consecutive 32-bit values from arguments and then runs the handler on that
  // block. The block is 64 bytes, so at most 16 words fit, and each call overwrites the last.
  std::uint32_t call(vm::BuiltinHandler handler, std::initializer_list<std::uint32_t> words) const {
    std::uint32_t at = arguments;
    for (std::uint32_t w : words) vm::store_word(at, w), at += 4;
    return handler(vm::Args(arguments));
  }
  // Writes s into names at offset and returns its script address. Callers use offsets 0 and 256,
  // so each string with its terminator must fit in 256 bytes.
  std::uint32_t string(std::uint32_t offset, const std::string& s) const {
    vm::write_string(names + offset, s);
    return names + offset;
  }
};
// A function-local static builds the script memory on first use, once for all benchmarks.
const Script& script() {
  static const Script s;
  return s;
}

// Indexed by the benchmark argument: 0 is the literal, 1 the alternation, 2 the character searched
// in the short loop.
const std::string kPatterns[] = {cp("最後の猫"), cp("(犬|鳥|猫)です"), cp("は")};

void regex_ours(benchmark::State& state) {
  const Script& s = script();
  // Compiled outside the timed loop and freed after it, so only searching is timed.
  const std::uint32_t pattern = s.call(runtime::bi_reg_new, {s.string(0, kPatterns[state.range(0)])});
  const auto length = static_cast<std::uint32_t>(japanese_text().size());
  for (auto _ : state) {
    if (state.range(0) < 2) {
      benchmark::DoNotOptimize(s.call(runtime::bi_reg_search, {pattern, s.text, length, 0, length, s.region}));
      continue;
    }
    // Short searches: each from the end of the last match, anchored matches beside them.
    std::uint32_t start = 0;
    // At most 1000 searches per iteration. A miss ends the loop early.
    for (int k = 0; k < 1000; ++k) {
      const auto at = static_cast<std::int32_t>(s.call(runtime::bi_reg_search, {pattern, s.text, length, start, length, s.region}));
      if (at < 0) break;
      benchmark::DoNotOptimize(s.call(runtime::bi_reg_match, {pattern, s.text, length, static_cast<std::uint32_t>(at), s.region}));
      // Resumes two bytes on, past the one double-byte character this pattern matches, so the next
      // search finds the next occurrence.
      start = static_cast<std::uint32_t>(at) + 2;
    }
  }
  s.call(runtime::bi_reg_free, {pattern});
}

void regex_direct(benchmark::State& state) {
  OnigEncoding encodings[] = {ONIG_ENCODING_SJIS};
  // Oniguruma's encodings must be initialized before onig_new.
  onig_initialize(encodings, 1);
  const std::string& source = kPatterns[state.range(0)];
  regex_t* regex = nullptr;
  OnigErrorInfo error;
  const auto* p = reinterpret_cast<const OnigUChar*>(source.data());
  // Uses the same pattern bytes and SJIS encoding as the handler side, so both engines compile the
  // same expression.
  onig_new(&regex, p, p + source.size(), ONIG_OPTION_NONE, ONIG_ENCODING_SJIS, ONIG_SYNTAX_DEFAULT, &error);
  OnigRegion* region = onig_region_new();
  const auto* text = reinterpret_cast<const OnigUChar*>(japanese_text().data());
  const auto* end = text + japanese_text().size();
  for (auto _ : state) {
    if (state.range(0) < 2) {
      benchmark::DoNotOptimize(onig_search(regex, text, end, text, end, region, ONIG_OPTION_NONE));
      continue;
    }
    const OnigUChar* start = text;
    for (int k = 0; k < 1000; ++k) {
      const int at = onig_search(regex, text, end, start, end, region, ONIG_OPTION_NONE);
      if (at < 0) break;
      benchmark::DoNotOptimize(onig_match(regex, text, end, text + at, region, ONIG_OPTION_NONE));
      // Mirrors the handler loop: each search resumes two bytes past the previous match start.
      start = text + at + 2;
    }
  }
  onig_region_free(region, 1);
  onig_free(regex);
}

void fread_ours(benchmark::State& state) {
  const Script& s = script();
  const auto element = static_cast<std::uint32_t>(state.range(0));
  // The path and mode are written at offsets 0 and 256 of names, so both strings exist at once.
  const std::uint32_t stream = s.call(files::bi_fopen, {s.string(0, data_file()), s.string(256, "rb")});
  for (auto _ : state) {
    // Rewinds every iteration, so each iteration reads the file from its start.
    s.call(files::bi_fseek, {stream, 0, 0});
    // One element per call until a call returns fewer than one. A tail shorter than the element
    // ends the loop unread.
    while (s.call(files::bi_fread, {s.buffer, element, 1, stream}) == 1) {
    }
  }
  // Both sides count the nominal file size per iteration, so their reported rates compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
  s.call(files::bi_fclose, {stream});
}

void fread_glibc(benchmark::State& state) {
  const auto element = static_cast<std::size_t>(state.range(0));
  std::FILE* file = std::fopen(data_file().c_str(), "rb");
  std::vector<char> buffer(element);
  for (auto _ : state) {
    std::fseek(file, 0, SEEK_SET);
    while (std::fread(buffer.data(), element, 1, file) == 1) {
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
  std::fclose(file);
}

void fgets_ours(benchmark::State& state) {
  const Script& s = script();
  const std::uint32_t stream = s.call(files::bi_fopen, {s.string(0, data_file()), s.string(256, "r")});
  for (auto _ : state) {
    s.call(files::bi_fseek, {stream, 0, 0});
    // Each call stops at a line end or after 255 bytes, so it returns about one line, until it
    // returns 0 at end of file.
    while (s.call(files::bi_fgets, {s.buffer, 256, stream}) != 0) {
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
  s.call(files::bi_fclose, {stream});
}

void fgets_glibc(benchmark::State& state) {
  std::FILE* file = std::fopen(data_file().c_str(), "r");
  char line[256];
  for (auto _ : state) {
    std::fseek(file, 0, SEEK_SET);
    while (std::fgets(line, sizeof line, file)) {
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
  std::fclose(file);
}

void register_all() {
  const char* kRegexNames[] = {"literal", "alternation", "short_loop"};
  for (int k = 0; k < 3; ++k) {
    // Names end in /ours and /peer so the ratio printer can pair them by swapping the suffix.
    // Arg(k) selects the pattern.
    benchmark::RegisterBenchmark((std::string("regex_") + kRegexNames[k] + "/ours").c_str(), regex_ours)->Arg(k);
    benchmark::RegisterBenchmark((std::string("regex_") + kRegexNames[k] + "/peer").c_str(), regex_direct)->Arg(k);
  }
  // Element sizes of 16 B, 4 KiB and 1 MiB. At 16 B the per-call cost dominates; at 1 MiB the
  // copying does.
  for (const auto& [size, name] : {std::pair{16, "16B"}, std::pair{4096, "4KiB"}, std::pair{1 << 20, "1MiB"}}) {
    benchmark::RegisterBenchmark((std::string("fread_") + name + "/ours").c_str(), fread_ours)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("fread_") + name + "/peer").c_str(), fread_glibc)->Arg(size)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("fgets_text/ours", fgets_ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("fgets_text/peer", fgets_glibc)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  // After all runs, each /ours time is divided by its /peer twin.
  const int status = vorane::bench::run_benchmarks_with_ratios(argc, argv, "/ours", {"/peer"});
  ::unlink(data_file().c_str());
  // Status is 1 when unrecognized arguments stopped the run. The data file is removed either way,
  // because data_file() writes it first if no benchmark did.
  return status;
}
