// The file layer's hot paths: LZW expansion and compression against zlib's inflate and
// deflate (level 6) on the same 10 MB of mixed data (throughput in bytes of uncompressed
// data per second), and archive open + member read in a 5000-member archive.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Text-like runs, zero runs, noise and byte runs, as game data mixes them.
const Bytes& mixed_data() {
  // The lambda runs once, on first call, so every benchmark reads the same 10 MiB block and
  // building it is never timed.
  static const Bytes data = [] {
    std::mt19937 random(11);
    const std::string_view words[] = {"the ", "script ", "plane ", "sprite ", "\x83\x5C", "\n"};
    Bytes out;
    out.reserve(10 << 20);
    // A pass can overshoot the target by one run, at most 2999 zero bytes or 200 words of up to 7
    // bytes, which the resize below trims to exactly 10485760 bytes.
    while (out.size() < (10u << 20)) {
      switch (random() % 4) {
        // Each word is picked from the six strings above, so one run is 200 words of mixed length.
        case 0: for (int i = 0; i < 200; ++i) for (char c : words[random() % 6]) out.push_back(static_cast<std::uint8_t>(c)); break;
        case 1: out.insert(out.end(), random() % 3000, 0); break;
        case 2: for (int i = 0; i < 500; ++i) out.push_back(static_cast<std::uint8_t>(random())); break;
        case 3: out.insert(out.end(), random() % 2000, static_cast<std::uint8_t>(random())); break;
      }
    }
    out.resize(10u << 20);
    return out;
  }();
  return data;
}

Bytes zlib_deflate(const Bytes& in) {
  // compressBound gives the worst-case size; compress2 then writes the real packed length back
  // into size, and the resize shrinks the vector to it.
  uLongf size = compressBound(in.size());
  Bytes out(size);
  compress2(out.data(), &size, in.data(), in.size(), 6);
  out.resize(size);
  return out;
}

void report(benchmark::State& state, const Bytes& packed) {
  // Throughput counts uncompressed bytes for each iteration, so both codecs are rated on the same
  // amount of data, whatever their packed sizes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mixed_data().size()));
  // packed_size is a ratio, not a byte count: for example, 2.5 MiB packed from 10 MiB reports
  // 0.25.
  state.counters["packed_size"] = static_cast<double>(packed.size()) / static_cast<double>(mixed_data().size());
}

void BM_expand_vorane(benchmark::State& state) {
  // Packing happens once before the loop, so only expansion is timed; each result is checked
  // against the original length.
  const Bytes packed = vorane::files::compress(mixed_data());
  for (auto _ : state) {
    std::optional<Bytes> out = vorane::files::expand(packed);
    if (!out || out->size() != mixed_data().size()) state.SkipWithError("expansion failed");
    benchmark::DoNotOptimize(out);
  }
  report(state, packed);
}
BENCHMARK(BM_expand_vorane)->Unit(benchmark::kMillisecond);

void BM_expand_zlib(benchmark::State& state) {
  const Bytes packed = zlib_deflate(mixed_data());
  for (auto _ : state) {
    // The output buffer is allocated inside the loop so that its allocation is timed as well.
    Bytes out(mixed_data().size());  // an expanded file is a fresh block, as ours is
    uLongf size = out.size();
    if (uncompress(out.data(), &size, packed.data(), packed.size()) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out);
  }
  report(state, packed);
}
BENCHMARK(BM_expand_zlib)->Unit(benchmark::kMillisecond);

void BM_compress_vorane(benchmark::State& state) {
  Bytes packed;
  for (auto _ : state) {
    packed = vorane::files::compress(mixed_data());
    benchmark::DoNotOptimize(packed);
  }
  // The ratio comes from the last iteration's output, which is the same on every pass because the
  // input never changes.
  report(state, packed);
}
BENCHMARK(BM_compress_vorane)->Unit(benchmark::kMillisecond);

void BM_compress_zlib(benchmark::State& state) {
  Bytes packed;
  for (auto _ : state) {
    packed = zlib_deflate(mixed_data());
    benchmark::DoNotOptimize(packed);
  }
  report(state, packed);
}
BENCHMARK(BM_compress_zlib)->Unit(benchmark::kMillisecond);

// 5000 members of 1–4 KiB in arc.bin inside a scratch folder that is the current directory.
class ArchiveFolder {
 public:
  // mkdtemp fills in the XXXXXX in place inside the string's buffer, so pattern then holds the
  // real folder name.
  ArchiveFolder() {
    std::string pattern = "/tmp/vorane-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    std::mt19937 random(3);
    std::vector<std::pair<std::string, std::string>> members;
    // Members are spread over 50 folders by k % 50, so k = 137 becomes dir37\member137.dat, 1024
    // to 4095 bytes long and filled with the byte k.
    for (int k = 0; k < kMembers; ++k)
      members.emplace_back("dir" + std::to_string(k % 50) + "\\member" + std::to_string(k) + ".dat",
                           std::string(1024 + random() % 3072, static_cast<char>(k)));
    std::ofstream(path_ + "/arc.bin", std::ios::binary) << vorane::files::build_archive(members, 42).value();
    // Member names are relative, so they are resolved from the folder that holds arc.bin.
    if (chdir(path_.c_str()) != 0) std::abort();
    vorane::files::FileOptions options;
    options.file_system = 1;
    vorane::files::configure(options);
  }
  ~ArchiveFolder() { std::filesystem::remove_all(path_); }
  static constexpr int kMembers = 5000;

 private:
  std::string path_;
};

void BM_archive_open_read(benchmark::State& state) {
  // The function-local static builds the archive on first use, outside the timed loop, and removes
  // it at program exit.
  static ArchiveFolder folder;
  std::mt19937 random(5);
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    const int k = static_cast<int>(random() % ArchiveFolder::kMembers);
    // The name uses MEMBER where the archive stores member, so the read succeeds only if member
    // lookup ignores case.
    const std::string name = "arc\\dir" + std::to_string(k % 50) + "\\MEMBER" + std::to_string(k) + ".dat";
    std::unique_ptr<vorane::files::ExpFile> file = vorane::files::ExpFile::open(name);
    std::size_t got = 0;
    // Every member holds at least 1024 bytes, so reading fewer marks a failure; the 4096-byte
    // buffer holds even the largest member, 4095 bytes.
    if (!file || !file->read(buffer.data(), buffer.size(), got) || got < 1024) state.SkipWithError("member not read");
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_archive_open_read)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"zlib"});
}
