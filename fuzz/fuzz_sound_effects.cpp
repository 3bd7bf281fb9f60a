// Effect chains from arbitrary records: the input chooses the format, which effects are on
// (bit order, as a play builds the chain), each one's record bytes, and the 16-bit audio run
// through the chain in pieces. Whatever the records say, the output stays finite.
#include <cmath>
#include <vector>

#include "audio/audio.h"
#include "fuzz_input.h"

using namespace vorane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input input(data, size);
  static const int kRates[] = {8000, 11025, 22050, 44100, 48000, 96000};
  const audio::PcmFormat format{1 + (input.byte() & 1), kRates[input.byte() % std::size(kRates)], 16};
  const std::uint8_t bits = input.byte();
  std::vector<std::unique_ptr<audio::Effect>> chain;
  for (int kind = 0; kind < audio::kEffectCount; ++kind) {
    if (!(bits & (1u << kind))) continue;
    std::vector<std::uint8_t> record(audio::kEffectRecordSizes[kind]);
    for (std::uint8_t& b : record) b = input.byte();
    chain.push_back(audio::make_effect(kind, record, format));
    fuzzing::check(chain.back() != nullptr);
  }
  std::vector<float> samples;
  while (!input.empty() && samples.size() < 1 << 16) {
    const auto v = static_cast<std::int16_t>(input.byte() | (input.byte() << 8));
    samples.push_back(static_cast<float>(v) / 32768.0f);
  }
  const std::size_t frames = samples.size() / static_cast<std::size_t>(format.channels);
  for (std::size_t done = 0, piece = 1; done < frames; piece = piece * 3 % 509 + 1) {
    const std::size_t n = std::min(piece, frames - done);
    for (auto& effect : chain) effect->process(samples.data() + done * format.channels, n, format.channels);
    done += n;
  }
  for (float v : samples) fuzzing::check(std::isfinite(v));
  return 0;
}
