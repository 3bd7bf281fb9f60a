// The eight effects, working in float on the buffer's own frames. Each reads its parameter
// record (little-endian floats, with the int fields its layout has), checks every value
// against the published range and falls back to the defaults when one is outside it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Decibels to a linear amplitude factor: 0 dB gives 1, -18 dB gives about 0.126, +6 dB about 2.
float db_gain(float db) { return std::pow(10.0f, db / 20.0f); }

// The fields of a record: `Field` reads float or int32 at a byte offset.
class Record {
 public:
  explicit Record(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Copies four bytes at `offset` with memcpy, so unaligned offsets are fine. A field lying past
  // the record's end reads as 0. It then goes through the same range check as any other value, so
  // it may pass or may force the defaults.
  float f(std::size_t offset) const {
    float v = 0;
    if (offset + 4 <= bytes_.size()) std::memcpy(&v, bytes_.data() + offset, 4);
    return v;
  }
  // The int32 counterpart of f(), with the same rule: a field past the end reads as 0.
  std::int32_t i(std::size_t offset) const {
    std::int32_t v = 0;
    if (offset + 4 <= bytes_.size()) std::memcpy(&v, bytes_.data() + offset, 4);
    return v;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Both bounds are inclusive. NaN and the infinities always fail, because isfinite comes first.
bool in(float v, float low, float high) { return std::isfinite(v) && v >= low && v <= high; }

// A delay line per channel, read at a fractional delay (linear interpolation).
class DelayLine {
 public:
  // Keeps at least two slots so that read()'s clamp range [1, size-1] is never empty. Every slot
  // starts silent.
  void resize(std::size_t frames) { samples_.assign(std::max<std::size_t>(frames, 2), 0.0f); }
  // The buffer is circular: after a push, `write_` points at the oldest sample, the next one to be
  // overwritten.
  void push(float v) {
    samples_[write_] = v;
    write_ = (write_ + 1) % samples_.size();
  }
  // `delay` frames back from the last pushed sample (at least 1).
  float read(float delay) const {
    // Adding the size keeps `position` non-negative, since the delay is at most size-1. Trace:
    // size 10, write_ 3 (last push at slot 2), delay 1 gives position 12 and slot 2, the last
    // sample. Delay 1.5 gives 11.5, halfway between slots 1 and 2.
    delay = std::clamp(delay, 1.0f, static_cast<float>(samples_.size() - 1));
    const float position = static_cast<float>(write_) - delay + static_cast<float>(samples_.size());
    const auto i = static_cast<std::size_t>(position);
    const float t = position - static_cast<float>(i);
    const float a = samples_[i % samples_.size()], b = samples_[(i + 1) % samples_.size()];
    return a + (b - a) * t;
  }

 private:
  std::vector<float> samples_;
  std::size_t write_ = 0;
};

// Low-frequency oscillator in [-1, 1]: triangle or sine.
float lfo(bool sine, float phase) {  // phase in cycles
  // Wraps the phase into [0, 1). The triangle is -1 at phase 0, 0 at 0.25, 1 at 0.5 and 0 at 0.75.
  // The sine starts at 0.
  phase -= std::floor(phase);
  if (sine) return std::sin(2 * kPi * phase);
  return phase < 0.5f ? 4 * phase - 1 : 3 - 4 * phase;
}

// Chorus and flanger: a delay swept by the oscillator around its centre, fed back, mixed.
class Modulated final : public Effect {
 public:
  // Turns percentages into fractions and Hz into cycles per frame (1.1 Hz at 44100 is about
  // 2.5e-5), and turns the centre delay into frames (16 ms at 44100 is 705.6). Phase 0..4 shifts
  // the right channel by -0.5, -0.25, 0, 0.25 or 0.5 cycles. Lines hold twice the largest delay
  // plus 4, since the swept delay reaches 1 + centre × (1 + depth), at most about 2 × centre.
  Modulated(float rate, float wet, float depth, float feedback, float frequency, bool sine, float delay_ms, int phase,
            float max_delay_ms)
      : wet_(wet / 100), depth_(depth / 100), feedback_(feedback / 100), step_(frequency / rate), sine_(sine),
        centre_(delay_ms * rate / 1000), phase_offset_(static_cast<float>(phase - 2) * 0.25f) {
    for (auto& line : lines_) line.resize(static_cast<std::size_t>(2 * max_delay_ms * rate / 1000) + 4);
  }
  void process(float* frames, std::size_t count, int channels) override {
    for (std::size_t n = 0; n < count; ++n, phase_ += step_) {
      for (int c = 0; c < channels; ++c) {
        float& x = frames[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        // Only channel 1 takes the phase offset, so a mono buffer hears the unshifted sweep.
        const float sweep = lfo(sine_, phase_ + (c == 1 ? phase_offset_ : 0.0f));
        const float delay = 1 + centre_ * (1 + depth_ * sweep);
        // The line is read before it is pushed, so a delay of 1 returns the previous frame's
        // input. Feedback, negative for inverted, is added to the input going into the line.
        const float delayed = lines_[static_cast<std::size_t>(c)].read(delay);
        lines_[static_cast<std::size_t>(c)].push(x + delayed * feedback_);
        x = x * (1 - wet_) + delayed * wet_;
      }
    }
    // Removes the whole cycles once per block so the phase stays small and keeps float precision.
    phase_ -= std::floor(phase_);
  }

 private:
  float wet_, depth_, feedback_, step_;
  bool sine_;
  float centre_, phase_offset_;
  float phase_ = 0;
  std::array<DelayLine, 2> lines_;
};

// Echo: a delay per channel, fed back; with pan delay the feedback crosses channels.
class Echo final : public Effect {
 public:
  Echo(float rate, float wet, float feedback, float left_ms, float right_ms, bool pan_delay)
      : wet_(wet / 100), feedback_(feedback / 100), pan_delay_(pan_delay) {
    // Delays in frames, at least 1: 500 ms at 44100 is 22050. Each line has two spare slots, so
    // read()'s clamp never shortens the delay.
    delay_[0] = std::max(1.0f, left_ms * rate / 1000);
    delay_[1] = std::max(1.0f, right_ms * rate / 1000);
    for (int c = 0; c < 2; ++c) lines_[c].resize(static_cast<std::size_t>(delay_[c]) + 2);
  }
  void process(float* frames, std::size_t count, int channels) override {
    for (std::size_t n = 0; n < count; ++n) {
      float* frame = frames + n * static_cast<std::size_t>(channels);
      float delayed[2];
      // Both channels are read before either is pushed. With pan delay in stereo, each line is
      // then fed the other channel's echo, so repeats alternate sides. In mono, pan delay has no
      // effect.
      for (int c = 0; c < channels; ++c) delayed[c] = lines_[c].read(delay_[c]);
      for (int c = 0; c < channels; ++c) {
        const int from = pan_delay_ && channels == 2 ? 1 - c : c;
        lines_[c].push(frame[c] + delayed[from] * feedback_);
      }
      for (int c = 0; c < channels; ++c) frame[c] = frame[c] * (1 - wet_) + delayed[c] * wet_;
    }
  }

 private:
  float wet_, feedback_;
  bool pan_delay_;
  float delay_[2];
  std::array<DelayLine, 2> lines_;
};

// Gargle: the signal times a unipolar triangle or square wave at `hz`.
class Gargle final : public Effect {
 public:
  // 20 Hz at 48000 is 1/2400 of a cycle per frame.
  Gargle(float rate, float hz, bool square) : step_(hz / rate), square_(square) {}
  void process(float* frames, std::size_t count, int channels) override {
    for (std::size_t n = 0; n < count; ++n, phase_ += step_) {
      phase_ -= std::floor(phase_);
      // The square is full gain for the first half cycle and silent for the second. The triangle
      // rises from 0 at phase 0 to 1 at 0.5 and falls back. One gain serves every channel of the
      // frame.
      const float gain = square_ ? (phase_ < 0.5f ? 1.0f : 0.0f) : 1 - std::abs(2 * phase_ - 1);
      for (int c = 0; c < channels; ++c) frames[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] *= gain;
    }
  }

 private:
  float step_;
  bool square_;
  float phase_ = 0;
};

// A biquad section per channel (direct form I).
struct Biquad {
  // The defaults pass the signal through unchanged. Each history array keeps channels 0 and 1
  // apart.
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
  float run(float x, int c) {
    const float y = b0 * x + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
    x2[c] = x1[c];
    x1[c] = x;
    y2[c] = y1[c];
    y1[c] = y;
    return y;
  }
  // Divides everything by a0 so that run() needs no division.
  void set(float b0n, float b1n, float b2n, float a0, float a1n, float a2n) {
    b0 = b0n / a0, b1 = b1n / a0, b2 = b2n / a0, a1 = a1n / a0, a2 = a2n / a0;
  }
  // A peaking filter: `gain_db` at `centre`, `octaves` wide.
  void peaking(float rate, float centre, float octaves, float gain_db) {
    // `a` is the square root of the linear gain. The centre is capped at 0.49 × rate to stay below
    // half the rate. With gain_db 0, a is 1, numerator and denominator match, and the filter
    // passes the signal unchanged.
    const float a = std::pow(10.0f, gain_db / 40), w = 2 * kPi * std::min(centre, rate * 0.49f) / rate;
    const float alpha = std::sin(w) * std::sinh(std::log(2.0f) / 2 * octaves * w / std::sin(w));
    set(1 + alpha * a, -2 * std::cos(w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w), 1 - alpha / a);
  }
  void lowpass(float rate, float cutoff) {
    // Q 0.7071 gives a flat pass band. The cutoff is capped like the peaking centre: 8000 Hz at
    // 11025 becomes about 5402.
    const float w = 2 * kPi * std::min(cutoff, rate * 0.49f) / rate, alpha = std::sin(w) / (2 * 0.7071f);
    set((1 - std::cos(w)) / 2, 1 - std::cos(w), (1 - std::cos(w)) / 2, 1 + alpha, -2 * std::cos(w), 1 - alpha);
  }
  void bandpass(float rate, float centre, float width_hz) {
    const float f = std::min(centre, rate * 0.49f), w = 2 * kPi * f / rate;
    // Q is centre over width (2400 over 2400 gives 1). The width is at least 1 Hz and Q at least
    // 0.1. The numerator scaled by alpha makes the peak gain 1.
    const float q = std::max(f / std::max(width_hz, 1.0f), 0.1f), alpha = std::sin(w) / (2 * q);
    set(alpha, 0, -alpha, 1 + alpha, -2 * std::cos(w), 1 - alpha);
  }
};

class ParamEq final : public Effect {
 public:
  // The record's bandwidth is in semitones: 12 is one octave.
  ParamEq(float rate, float centre, float semitones, float gain_db) { filter_.peaking(rate, centre, semitones / 12, gain_db); }
  void process(float* frames, std::size_t count, int channels) override {
    for (std::size_t n = 0; n < count; ++n)
      for (int c = 0; c < channels; ++c) {
        float& x = frames[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        x = filter_.run(x, c);
      }
  }

 private:
  Biquad filter_;
};

// Distortion: low-pass, a soft clipper whose hardness is the edge, a band-pass around the
// post-EQ centre, then the gain.
class Distortion final : public Effect {
 public:
  // The edge sets the drive from 1 (edge 0) to 50 (edge 100). The default 15 gives 8.35.
  Distortion(float rate, float gain_db, float edge, float centre, float bandwidth, float cutoff)
      : gain_(db_gain(gain_db)), drive_(1 + edge / 100 * 49) {
    pre_.lowpass(rate, cutoff);
    post_.bandpass(rate, centre, bandwidth);
  }
  void process(float* frames, std::size_t count, int channels) override {
    for (std::size_t n = 0; n < count; ++n)
      for (int c = 0; c < channels; ++c) {
        float& x = frames[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        // tanh bounds the clipped signal to (-1, 1) before the band-pass and the output gain.
        x = post_.run(std::tanh(drive_ * pre_.run(x, c)), c) * gain_;
      }
  }

 private:
  float gain_, drive_;
  Biquad pre_, post_;
};

// Compressor: the level (peak, with attack and release) of the signal `predelay` ahead; above
// the threshold the output rises 1/ratio dB per dB; then the gain.
class Compressor final : public Effect {
 public:
  // Attack and release become per-frame smoothing factors with their times as time constants: 10
  // ms at 48000 gives exp(-1/480), about 0.998. The predelay is at least one frame; 4 ms at 48000
  // is 192 frames.
  Compressor(float rate, float gain_db, float attack_ms, float release_ms, float threshold_db, float ratio, float predelay_ms)
      : gain_(db_gain(gain_db)), threshold_(threshold_db), ratio_(ratio),
        attack_(std::exp(-1000 / (attack_ms * rate))), release_(std::exp(-1000 / (release_ms * rate))),
        predelay_(std::max(1.0f, predelay_ms * rate / 1000)) {
    for (auto& line : lines_) line.resize(static_cast<std::size_t>(predelay_) + 2);
  }
  void process(float* frames, std::size_t count, int channels) override {
    for (std::size_t n = 0; n < count; ++n) {
      float* frame = frames + n * static_cast<std::size_t>(channels);
      float peak = 0;
      // The level comes from the undelayed frame, while the output is delayed by the predelay. The
      // gain therefore reacts before the loud audio is heard.
      for (int c = 0; c < channels; ++c) peak = std::max(peak, std::abs(frame[c]));
      // The attack factor applies while the level rises and the release factor while it falls. The
      // envelope moves (1 - k) of the way toward the peak.
      const float k = peak > envelope_ ? attack_ : release_;
      envelope_ = peak + k * (envelope_ - peak);
      // The floor avoids log10(0) and puts silence at -180 dB.
      const float level_db = 20 * std::log10(std::max(envelope_, 1e-9f));
      const float over = level_db - threshold_;
      // Threshold -20, ratio 3, level -8 dB: 12 dB over, so the reduction is 8 dB (factor 0.398)
      // and the output sits at -16 dB, which is -20 plus 12/3.
      const float reduction = over > 0 ? db_gain(-over * (1 - 1 / ratio_)) : 1.0f;
      for (int c = 0; c < channels; ++c) {
        const float delayed = lines_[c].read(predelay_);
        lines_[c].push(frame[c]);
        frame[c] = delayed * reduction * gain_;
      }
    }
  }

 private:
  float gain_, threshold_, ratio_, attack_, release_, predelay_;
  float envelope_ = 0;
  std::array<DelayLine, 2> lines_;
};

// Reverb: four damped combs in parallel and two all-passes in series (a Schroeder reverb); the
// combs' feedback gives a 60-dB decay in the reverb time, the damping the high-frequency ratio.
class Reverb final : public Effect {
 public:
  // Damping runs from about 0.4 (ratio 0.001, the darkest) to nearly none (0.999). Channel 1's
  // delays are 2.3 % longer so the two sides differ.
  Reverb(float rate, float in_gain_db, float mix_db, float time_ms, float hf_ratio)
      : in_gain_(db_gain(in_gain_db)), mix_(db_gain(mix_db)), damping_(0.4f * (1 - hf_ratio)) {
    constexpr float kCombMs[4] = {29.7f, 37.1f, 41.1f, 43.7f};
    constexpr float kAllPassMs[2] = {5.0f, 1.7f};
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 4; ++i) {
        const float delay = kCombMs[i] * (1 + 0.023f * static_cast<float>(c)) * rate / 1000;
        combs_[c][i].delay = std::max(1.0f, delay);
        combs_[c][i].line.resize(static_cast<std::size_t>(delay) + 2);
        // Each pass round a comb scales by 10^(-3 × delay/time), so after the reverb time the
        // signal is down 10^-3 in amplitude, or 60 dB. A 29.7-ms comb with a 1000-ms time feeds
        // back about 0.815.
        combs_[c][i].feedback = std::pow(10.0f, -3 * (delay / rate * 1000) / time_ms);
      }
      for (int i = 0; i < 2; ++i) {
        all_passes_[c][i].delay = std::max(1.0f, kAllPassMs[i] * rate / 1000);
        all_passes_[c][i].line.resize(static_cast<std::size_t>(all_passes_[c][i].delay) + 2);
      }
    }
  }
  void process(float* frames, std::size_t count, int channels) override {
    for (std::size_t n = 0; n < count; ++n)
      for (int c = 0; c < channels; ++c) {
        float& x = frames[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        const float input = x * in_gain_;
        float wet = 0;
        for (Comb& comb : combs_[c]) {
          const float out = comb.line.read(comb.delay);
          // A one-pole low-pass inside each comb's loop: larger damping takes more highs out on
          // every pass. The four outputs are then averaged.
          comb.filtered = out + damping_ * (comb.filtered - out);
          comb.line.push(input + comb.filtered * comb.feedback);
          wet += out;
        }
        wet *= 0.25f;
        for (AllPass& pass : all_passes_[c]) {
          const float delayed = pass.line.read(pass.delay);
          // An all-pass with coefficient 0.5: it smears echoes in time without colouring their
          // level.
          const float v = wet + 0.5f * delayed;
          pass.line.push(v);
          wet = delayed - 0.5f * v;
        }
        // The input-scaled dry signal plus the wet tail scaled by mix. At 0 dB for both, they sum
        // equally.
        x = input + wet * mix_;
      }
  }

 private:
  struct Comb {
    DelayLine line;
    // `filtered` holds the damping low-pass's last output.
    float delay = 1, feedback = 0, filtered = 0;
  };
  struct AllPass {
    DelayLine line;
    float delay = 1;
  };
  float in_gain_, mix_, damping_;
  std::array<std::array<Comb, 4>, 2> combs_;
  std::array<std::array<AllPass, 2>, 2> all_passes_;
};

}  // namespace

// Every field of a record is checked together: one out-of-range value resets all of that effect's
// fields to defaults. An empty echo record reads left delay 0, outside 1..2000, and gets defaults.
// An empty chorus record is all zeros, which pass, and builds a chorus with wet 0. Rates come from
// the buffer's format. Unknown kinds give null.
std::unique_ptr<Effect> make_effect(int kind, std::span<const std::uint8_t> bytes, const PcmFormat& format) {
  const Record r(bytes);
  const auto rate = static_cast<float>(format.rate);
  switch (kind) {
    case kChorus: {
      float wet = r.f(0), depth = r.f(4), feedback = r.f(8), frequency = r.f(12), delay = r.f(20);
      std::int32_t waveform = r.i(16), phase = r.i(24);
      if (!in(wet, 0, 100) || !in(depth, 0, 100) || !in(feedback, -99, 99) || !in(frequency, 0, 10) || !in(delay, 0, 20) ||
          waveform < 0 || waveform > 1 || phase < 0 || phase > 4)
        wet = 50, depth = 10, feedback = 25, frequency = 1.1f, waveform = 1, delay = 16, phase = 3;
      // The last argument is the largest delay in milliseconds allowed by the check above (20
      // here, 4 for the flanger), so the lines fit the widest sweep.
      return std::make_unique<Modulated>(rate, wet, depth, feedback, frequency, waveform == 1, delay, phase, 20);
    }
    case kCompressor: {
      float gain = r.f(0), attack = r.f(4), release = r.f(8), threshold = r.f(12), ratio = r.f(16), predelay = r.f(20);
      if (!in(gain, -60, 60) || !in(attack, 0.01f, 500) || !in(release, 50, 3000) || !in(threshold, -60, 0) ||
          !in(ratio, 1, 100) || !in(predelay, 0, 4))
        gain = 0, attack = 10, release = 200, threshold = -20, ratio = 3, predelay = 4;
      return std::make_unique<Compressor>(rate, gain, attack, release, threshold, ratio, predelay);
    }
    case kDistortion: {
      float gain = r.f(0), edge = r.f(4), centre = r.f(8), bandwidth = r.f(12), cutoff = r.f(16);
      if (!in(gain, -60, 0) || !in(edge, 0, 100) || !in(centre, 100, 8000) || !in(bandwidth, 100, 8000) ||
          !in(cutoff, 100, 8000))
        gain = -18, edge = 15, centre = 2400, bandwidth = 2400, cutoff = 8000;
      return std::make_unique<Distortion>(rate, gain, edge, centre, bandwidth, cutoff);
    }
    case kEcho: {
      float wet = r.f(0), feedback = r.f(4), left = r.f(8), right = r.f(12);
      std::int32_t pan_delay = r.i(16);
      if (!in(wet, 0, 100) || !in(feedback, 0, 100) || !in(left, 1, 2000) || !in(right, 1, 2000) || pan_delay < 0 || pan_delay > 1)
        wet = 50, feedback = 50, left = 500, right = 500, pan_delay = 0;
      return std::make_unique<Echo>(rate, wet, feedback, left, right, pan_delay == 1);
    }
    case kFlanger: {
      float wet = r.f(0), depth = r.f(4), feedback = r.f(8), frequency = r.f(12), delay = r.f(20);
      std::int32_t waveform = r.i(16), phase = r.i(24);
      if (!in(wet, 0, 100) || !in(depth, 0, 100) || !in(feedback, -99, 99) || !in(frequency, 0, 10) || !in(delay, 0, 4) ||
          waveform < 0 || waveform > 1 || phase < 0 || phase > 4)
        wet = 50, depth = 100, feedback = -50, frequency = 0.25f, waveform = 1, delay = 2, phase = 2;
      return std::make_unique<Modulated>(rate, wet, depth, feedback, frequency, waveform == 1, delay, phase, 4);
    }
    case kGargle: {
      std::int32_t hz = r.i(0), shape = r.i(4);
      // Gargle's fields are integers. Shape 1 is the square, and the default shape 0 is the
      // triangle at 20 Hz.
      if (hz < 1 || hz > 1000 || shape < 0 || shape > 1) hz = 20, shape = 0;
      return std::make_unique<Gargle>(rate, static_cast<float>(hz), shape == 1);
    }
    case kParamEq: {
      float centre = r.f(0), bandwidth = r.f(4), gain = r.f(8);
      // The default gain of 0 dB makes the equaliser a pass-through.
      if (!in(centre, 80, 16000) || !in(bandwidth, 1, 36) || !in(gain, -15, 15)) centre = 8000, bandwidth = 12, gain = 0;
      return std::make_unique<ParamEq>(rate, centre, bandwidth, gain);
    }
    case kReverb: {
      float in_gain = r.f(0), mix = r.f(4), time = r.f(8), ratio = r.f(12);
      if (!in(in_gain, -96, 0) || !in(mix, -96, 0) || !in(time, 0.001f, 3000) || !in(ratio, 0.001f, 0.999f))
        in_gain = 0, mix = 0, time = 1000, ratio = 0.001f;
      return std::make_unique<Reverb>(rate, in_gain, mix, time, ratio);
    }
    default:
      return nullptr;
  }
}

}  // namespace vorane::audio
