// The eight effects by their properties: echo taps, the gargle's envelope, the equaliser's
// gain at its centre, the compressor's steady-state gain, the reverb's decay; wet/dry 0
// passes the input; values out of range give the defaults; any record keeps the output finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

constexpr PcmFormat kMono48k{1, 48000, 16};

// A parameter record from 32-bit fields (floats, and ints where the layout has them).
struct Fields {
  std::vector<std::uint8_t> bytes;
  Fields& f(float v) { return put(&v); }
  Fields& i(std::int32_t v) { return put(&v); }
  Fields& put(const void* v) {
    const auto* p = static_cast<const std::uint8_t*>(v);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
};

std::vector<float> run(int kind, const Fields& record, std::vector<float> samples, const PcmFormat& format = kMono48k) {
  std::unique_ptr<Effect> effect = make_effect(kind, record.bytes, format);
  EXPECT_TRUE(effect);
  // In uneven pieces: an effect keeps its state between calls.
  for (std::size_t done = 0, piece = 1; done < samples.size() / format.channels; piece = piece * 5 % 997 + 1) {
    const std::size_t n = std::min(piece, samples.size() / format.channels - done);
    effect->process(samples.data() + done * format.channels, n, format.channels);
    done += n;
  }
  return samples;
}

std::vector<float> impulse(std::size_t frames) {
  std::vector<float> v(frames);
  v[0] = 1;
  return v;
}

std::vector<float> sine(double hz, double amplitude, std::size_t frames) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / 48000));
  return v;
}

double peak(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double p = 0;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, static_cast<double>(std::abs(v[i])));
  return p;
}

double energy(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double e = 0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(v[i]) * v[i];
  return e;
}

TEST(Effects, EchoTapsFallByTheFeedback) {
  // All wet, 10 ms on the left, feedback 50 %: the impulse comes back every 480 frames, halved.
  const std::vector<float> out = run(kEcho, Fields().f(100).f(50).f(10).f(10).i(0), impulse(2000));
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_NEAR(out[480], 1.0f, 1e-6f);
  EXPECT_NEAR(out[960], 0.5f, 1e-6f);
  EXPECT_NEAR(out[1440], 0.25f, 1e-6f);
  EXPECT_NEAR(energy(out, 0, 2000), 1.0 + 0.25 + 0.0625 + 0.015625, 1e-5);  // four taps, nothing between
}

TEST(Effects, GargleEnvelope) {
  const std::vector<float> ones(4800, 1.0f);
  // 100 Hz: a cycle of 480 frames; the triangle rises from 0 to 1 at its middle.
  const std::vector<float> triangle = run(kGargle, Fields().i(100).i(0), ones);
  EXPECT_NEAR(triangle[0], 0.0f, 1e-3f);
  EXPECT_NEAR(triangle[120], 0.5f, 1e-3f);
  EXPECT_NEAR(triangle[240], 1.0f, 1e-3f);
  EXPECT_NEAR(triangle[480 + 360], 0.5f, 1e-3f);
  const std::vector<float> square = run(kGargle, Fields().i(100).i(1), ones);
  EXPECT_EQ(square[10], 1.0f);
  EXPECT_EQ(square[250], 0.0f);
  EXPECT_EQ(square[490], 1.0f);
}

TEST(Effects, EqualiserGainAtItsCentre) {
  for (float gain : {12.0f, -9.0f, 0.0f}) {
    const std::vector<float> out = run(kParamEq, Fields().f(1000).f(12).f(gain), sine(1000, 0.1, 48000));
    EXPECT_NEAR(peak(out, 24000, 48000) / 0.1, std::pow(10.0, gain / 20), 0.02 * std::pow(10.0, gain / 20)) << gain;
  }
}

TEST(Effects, CompressorSteadyStateGain) {
  // A full-scale sine, threshold -20 dB, ratio 4: 20 dB over becomes 5 dB over, plus the gain.
  for (float gain : {0.0f, 6.0f}) {
    const std::vector<float> out = run(kCompressor, Fields().f(gain).f(1).f(500).f(-20).f(4).f(0), sine(440, 1.0, 48000));
    const double expected = std::pow(10.0, (-15.0 + gain) / 20);
    EXPECT_NEAR(peak(out, 36000, 48000), expected, 0.1 * expected) << gain;
  }
}

TEST(Effects, ReverbDecaysByItsTime) {
  // 60 dB in the reverb time: 300 ms later the tail is about 36 dB down.
  const std::vector<float> out = run(kReverb, Fields().f(0).f(0).f(500).f(0.5f), impulse(48000));
  const double early = energy(out, 4800, 7200), late = energy(out, 19200, 21600);
  ASSERT_GT(early, 0);
  const double drop_db = 10 * std::log10(early / late);
  EXPECT_GT(drop_db, 26);
  EXPECT_LT(drop_db, 46);
}

TEST(Effects, DryOnlyPassesTheInput) {
  const std::vector<float> noise = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-1, 1);
    std::vector<float> v(9600);
    for (float& s : v) s = spread(random);
    return v;
  }();
  const PcmFormat stereo{2, 44100, 16};
  EXPECT_EQ(run(kChorus, Fields().f(0).f(50).f(30).f(2).i(1).f(10).i(3), noise, stereo), noise);
  EXPECT_EQ(run(kFlanger, Fields().f(0).f(100).f(-50).f(1).i(0).f(2).i(2), noise, stereo), noise);
  EXPECT_EQ(run(kEcho, Fields().f(0).f(80).f(100).f(250).i(1), noise, stereo), noise);
}

TEST(Effects, OutOfRangeGivesTheDefaults) {
  const std::vector<float> input = sine(700, 0.5, 9600);
  const float nan = std::nanf(""), inf = INFINITY;
  // The published defaults, written out, against records with one bad value each.
  struct Case {
    int kind;
    Fields defaults, bad;
  } cases[] = {
      {kChorus, Fields().f(50).f(10).f(25).f(1.1f).i(1).f(16).i(3), Fields().f(50).f(10).f(25).f(1.1f).i(1).f(nan).i(3)},
      {kCompressor, Fields().f(0).f(10).f(200).f(-20).f(3).f(4), Fields().f(0).f(10).f(200).f(-20).f(300).f(4)},
      {kDistortion, Fields().f(-18).f(15).f(2400).f(2400).f(8000), Fields().f(-18).f(inf).f(2400).f(2400).f(8000)},
      {kEcho, Fields().f(50).f(50).f(500).f(500).i(0), Fields().f(50).f(50).f(500).f(500).i(2)},
      {kFlanger, Fields().f(50).f(100).f(-50).f(0.25f).i(1).f(2).i(2), Fields().f(50).f(100).f(-100).f(0.25f).i(1).f(2).i(2)},
      {kGargle, Fields().i(20).i(0), Fields().i(0).i(0)},
      {kParamEq, Fields().f(8000).f(12).f(0), Fields().f(8000).f(12).f(-16)},
      {kReverb, Fields().f(0).f(0).f(1000).f(0.001f), Fields().f(0).f(0).f(1000).f(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.kind, c.defaults, input), run(c.kind, c.bad, input)) << c.kind;
}

TEST(Effects, AnyRecordKeepsTheOutputFinite) {
  std::mt19937 random(11);
  const std::vector<float> loud = sine(3000, 1.0, 4800);
  for (int round = 0; round < 200; ++round) {
    const int kind = round % kEffectCount;
    Fields record;
    for (std::size_t k = 0; k < kEffectRecordSizes[kind]; k += 4) {
      // Mostly values near the published ranges, some raw bit patterns.
      if (random() % 4 == 0) record.i(static_cast<std::int32_t>(random()));
      else record.f(std::uniform_real_distribution<float>(-120, 3100)(random));
    }
    for (const PcmFormat& format : {kMono48k, PcmFormat{2, 8000, 8}}) {
      const std::vector<float> out = run(kind, record, loud, format);
      for (float v : out) ASSERT_TRUE(std::isfinite(v)) << kind;
    }
  }
}

}  // namespace
}  // namespace vorane::audio
