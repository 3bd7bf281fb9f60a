// MIDI music: a dense 16-channel, 60-second piece rendered at 48 kHz by our player (the scanned
// file, the player, the volume trap on every event, the music voice and the mix) beside two
// peers with the same SoundFont and settings: the fluidsynth program's fast render
// (`fluidsynth -F`, its CPU time from rusage) and a bare in-process libfluidsynth loop (player
// and synthesizer, nothing else). Each iteration includes making the synthesizer and loading
// the SoundFont, as the program must; times are CPU seconds per 60-second piece.
#include <fluidsynth.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "bench_support.h"
#include "music/midi_fixture.h"
#include "music/music.h"

namespace {

using namespace vorane;
using music::testing::Bytes;
using music::testing::Track;

constexpr int kSeconds = 60;
constexpr std::size_t kStep = 1024;  // frames per pull, as a sound device asks

// 120 beats a minute at 480 ticks a beat; every channel (9 is drums) plays a three-note chord
// every eighth note, with a volume change every beat and a pitch bend every other.
const Bytes& dense_piece() {
  static const Bytes file = [] {
    std::vector<Track> tracks;
    Track conductor;
    conductor.event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).end(kSeconds * 2 * 480);
    tracks.push_back(conductor);
    for (std::uint8_t c = 0; c < 16; ++c) {
      Track t;
      t.event(0, {static_cast<std::uint8_t>(0xC0 | c), static_cast<std::uint8_t>(c * 7)});
      for (int e = 0; e < kSeconds * 4; ++e) {
        const auto key = static_cast<std::uint8_t>(c == 9 ? 35 + e % 12 : 40 + (c * 3 + e * 5) % 40);
        if (e % 2 == 0) t.event(0, {static_cast<std::uint8_t>(0xB0 | c), 7, static_cast<std::uint8_t>(70 + (e * 13 + c) % 57)});
        if (e % 4 == 0) t.event(0, {static_cast<std::uint8_t>(0xE0 | c), 0, static_cast<std::uint8_t>(0x38 + e % 16)});
        for (int n = 0; n < 3; ++n) t.event(0, {static_cast<std::uint8_t>(0x90 | c), static_cast<std::uint8_t>(key + 4 * n), 90});
        t.event(230, {static_cast<std::uint8_t>(0x80 | c), key, 0});
        for (int n = 1; n < 3; ++n) t.event(0, {static_cast<std::uint8_t>(0x80 | c), static_cast<std::uint8_t>(key + 4 * n), 0});
        t.event(10, {static_cast<std::uint8_t>(0xB0 | c), 1, static_cast<std::uint8_t>(e % 128)});
      }
      t.end();
      tracks.push_back(t);
    }
    return music::testing::smf(1, 480, tracks);
  }();
  return file;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double children_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

void BM_midi60_vorane(benchmark::State& state) {
  const auto scanned = music::scan_midi(dense_piece());
  for (auto _ : state) {
    const double start = cpu_seconds();
    audio::Mixer mixer;
    audio::OfflineOut out(mixer);
    music::MidiPlayer::StartFailure failure{};
    auto player = music::MidiPlayer::create(mixer, music::kDefaultSoundFont, &failure);
    if (!player || !scanned) return state.SkipWithError("no synthesizer or no piece");
    player->load(*scanned);
    player->play();
    std::vector<float> block(kStep * 2);
    for (std::size_t done = 0; done < std::size_t{kSeconds} * audio::kOutputRate; done += kStep) mixer.render(block.data(), kStep);
    benchmark::DoNotOptimize(block.data());
    state.SetIterationTime(cpu_seconds() - start);
  }
}

void BM_midi60_bare_libfluidsynth(benchmark::State& state) {
  const Bytes& file = dense_piece();
  for (auto _ : state) {
    const double start = cpu_seconds();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", audio::kOutputRate);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, music::kDefaultSoundFont, 1);
    fluid_player_t* player = new_fluid_player(synth);
    fluid_player_add_mem(player, file.data(), file.size());
    fluid_player_play(player);
    std::vector<float> block(kStep * 2);
    for (std::size_t done = 0; done < std::size_t{kSeconds} * audio::kOutputRate; done += kStep)
      fluid_synth_write_float(synth, static_cast<int>(kStep), block.data(), 0, 2, block.data(), 1, 2);
    benchmark::DoNotOptimize(block.data());
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    state.SetIterationTime(cpu_seconds() - start);
  }
}

void BM_midi60_fluidsynth_program(benchmark::State& state) {
  const std::string path = std::filesystem::temp_directory_path() / ("vorane-bench-" + std::to_string(::getpid()) + ".mid");
  const Bytes& file = dense_piece();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const std::string command = std::string("fluidsynth -n -i -q -F /dev/null -T raw -O float -r 48000 ") + music::kDefaultSoundFont + " " + path + " >/dev/null 2>&1";
  for (auto _ : state) {
    const double start = children_cpu_seconds();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("the fluidsynth program did not run");
    state.SetIterationTime(children_cpu_seconds() - start);
  }
  std::filesystem::remove(path);
}

BENCHMARK(BM_midi60_vorane)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_midi60_bare_libfluidsynth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_midi60_fluidsynth_program)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"fluidsynth_program", "bare_libfluidsynth"});
}
