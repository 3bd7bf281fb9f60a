// The mix: 64 voices (16-bit, 22.05 and 44.1 kHz, mono and stereo, each with its own volume,
// pan and a rate off its own) into 48 kHz float stereo, 1024 frames a step, against two peers
// over the same voices: SDL_MixAudioFormat over voices converted to 48 kHz float beforehand
// (the floor: no conversion or resampling at all), and SDL_AudioStream resampling each voice
// then SDL_MixAudioFormat. Voice-seconds mixed per CPU-second and the share of one core that
// 64 voices take are printed as counters; then each effect's cost per second of stereo sound.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/audio.h"
#include "bench_support.h"

namespace {

using namespace vorane;

constexpr int kVoices = 64;
constexpr std::size_t kStep = 1024;  // output frames per step

struct Voice {
  int channels, rate, frequency;
  std::int32_t volume, pan;
  std::vector<std::int16_t> samples;  // one second, interleaved
};

const std::vector<Voice>& voices() {
  static const std::vector<Voice> all = [] {
    std::mt19937 random(5);
    std::vector<Voice> out;
    for (int v = 0; v < kVoices; ++v) {
      Voice voice;
      voice.channels = 1 + v % 2;
      voice.rate = v % 4 < 2 ? 22050 : 44100;
      voice.frequency = static_cast<int>(voice.rate * (0.9 + 0.2 * (random() % 1000) / 1000.0));
      voice.volume = -static_cast<std::int32_t>(random() % 2000);
      voice.pan = static_cast<std::int32_t>(random() % 6000) - 3000;
      voice.samples.resize(static_cast<std::size_t>(voice.rate * voice.channels));
      for (std::size_t i = 0; i < voice.samples.size(); ++i)
        voice.samples[i] = static_cast<std::int16_t>(8000 * std::sin(0.01 * (v + 1) * static_cast<double>(i)));
      out.push_back(std::move(voice));
    }
    return out;
  }();
  return all;
}

void report(benchmark::State& state) {
  const double seconds_mixed = static_cast<double>(state.iterations()) * kStep / audio::kOutputRate;
  state.counters["voice_s_per_cpu_s"] = benchmark::Counter(kVoices * seconds_mixed, benchmark::Counter::kIsRate);
  // The share of one core that mixing 64 voices in real time takes: time / sound time.
  state.counters["core_share_64"] = benchmark::Counter(seconds_mixed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_mix64_vorane(benchmark::State& state) {
  audio::Mixer mixer;
  std::vector<std::shared_ptr<audio::SoundBuffer>> buffers;
  for (const Voice& v : voices()) {
    auto b = mixer.create_buffer({v.channels, v.rate, 16}, static_cast<std::uint32_t>(v.samples.size() * 2), true);
    b->write(0, std::span(reinterpret_cast<const std::uint8_t*>(v.samples.data()), v.samples.size() * 2));
    b->set_volume_level(v.volume);
    b->set_pan_level(v.pan);
    b->set_frequency(v.frequency);
    b->play(true);
    buffers.push_back(std::move(b));
  }
  std::vector<float> out(kStep * 2);
  for (auto _ : state) {
    mixer.render(out.data(), kStep);
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

// SDL's volume is 0..128: the voice's gain, pan left aside (SDL_MixAudioFormat has none).
int sdl_volume(const Voice& v) { return static_cast<int>(128 * audio::level_gain(v.volume)); }

void BM_mix64_sdl_floor(benchmark::State& state) {
  // Every voice converted to 48 kHz float stereo beforehand, looped a second at a time.
  std::vector<std::vector<float>> converted;
  for (const Voice& v : voices()) {
    std::vector<float> c(2 * audio::kOutputRate);
    for (int i = 0; i < audio::kOutputRate; ++i) {
      const std::size_t frame = static_cast<std::size_t>(static_cast<long>(i) * v.frequency / audio::kOutputRate) % (v.samples.size() / v.channels);
      for (int ch = 0; ch < 2; ++ch)
        c[2 * i + ch] = v.samples[frame * v.channels + (v.channels == 2 ? ch : 0)] / 32768.0f;
    }
    converted.push_back(std::move(c));
  }
  std::vector<float> out(kStep * 2);
  std::size_t at = 0;
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (int v = 0; v < kVoices; ++v)
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(converted[v].data() + 2 * at),
                         AUDIO_F32SYS, kStep * 2 * sizeof(float), sdl_volume(voices()[v]));
    at = (at + kStep) % (audio::kOutputRate - kStep);
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

void BM_mix64_sdl_stream(benchmark::State& state) {
  std::vector<SDL_AudioStream*> streams;
  std::vector<std::size_t> positions(kVoices, 0);
  for (const Voice& v : voices())
    streams.push_back(SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(v.channels), v.frequency, AUDIO_F32SYS, 2, audio::kOutputRate));
  std::vector<float> out(kStep * 2), voice_out(kStep * 2);
  const int want = static_cast<int>(kStep * 2 * sizeof(float));
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (int v = 0; v < kVoices; ++v) {
      const Voice& voice = voices()[v];
      while (SDL_AudioStreamAvailable(streams[v]) < want) {
        const std::size_t piece = 512 * static_cast<std::size_t>(voice.channels);
        if (positions[v] + piece > voice.samples.size()) positions[v] = 0;
        SDL_AudioStreamPut(streams[v], voice.samples.data() + positions[v], static_cast<int>(piece * 2));
        positions[v] += piece;
      }
      SDL_AudioStreamGet(streams[v], voice_out.data(), want);
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(voice_out.data()), AUDIO_F32SYS,
                         static_cast<Uint32>(want), sdl_volume(voice));
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (SDL_AudioStream* s : streams) SDL_FreeAudioStream(s);
  report(state);
}

// One second of 44.1 kHz stereo through one effect at its defaults (a record of zeros holds
// out-of-range values for most effects, so they take their defaults), in 1024-frame pieces.
void BM_effect(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const audio::PcmFormat format{2, 44100, 16};
  std::vector<std::uint8_t> record(audio::kEffectRecordSizes[kind], 0xFF);
  std::unique_ptr<audio::Effect> effect = audio::make_effect(kind, record, format);
  std::vector<float> samples(2 * 44100);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * static_cast<float>(std::sin(0.02 * static_cast<double>(i)));
  for (auto _ : state) {
    for (std::size_t done = 0; done < 44100; done += 1024)
      effect->process(samples.data() + 2 * done, std::min<std::size_t>(1024, 44100 - done), 2);
    benchmark::DoNotOptimize(samples.data());
  }
  // The share of one core one effect takes on one stereo voice in real time.
  state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  static const char* kNames[] = {"chorus", "compressor", "distortion", "echo", "flanger", "gargle", "parameq", "reverb"};
  state.SetLabel(kNames[kind]);
}

BENCHMARK(BM_mix64_vorane);
BENCHMARK(BM_mix64_sdl_floor);
BENCHMARK(BM_mix64_sdl_stream);
BENCHMARK(BM_effect)->DenseRange(0, audio::kEffectCount - 1);

}  // namespace

int main(int argc, char** argv) {
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"sdl_floor", "sdl_stream"});
}
