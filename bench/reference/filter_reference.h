// The resonant filter written the plain way: per sample the control smoothing, the coefficient
// update every 64 changes, and the three sections in double precision with single-precision
// histories.
#pragma once

#include <cmath>
#include <cstdint>

namespace reference {

// Where render writes its five outputs; each points at the first sample of the call.
struct FilterOutputs {
  float* lp2;
  float* lp4;
  float* bp;
  float* hp2;
  float* hp4;
};

// How the cutoff control maps to hertz.
enum CutoffScale : int16_t { kVoltPerOctave = 0, kVoltPerKilohertz = 1 };

// Contract: prepare before the first render; it sets the sample rate for good and resets every
// state. render then carries histories, smoothed controls and coefficients from call to call.
// All state is single precision; each stored result is rounded once from double arithmetic.
class FilterReference {
 public:
  static constexpr int kChangesPerUpdate = 64;

  struct State {
    float x1, x2;  // previous two input samples
    float y1, y2;  // previous two LP 2 values, kept off denormals by a tiny offset
    float z1, z2;  // previous two LP 4 values, likewise
    float w1, w2;  // previous two BP values, likewise
    float frequencyHz;
    float cotOmega;
    float inverseSampleRate;
    float normalisedFrequency;
    float smoothing;
    float gainComp2;  // LP 2 and HP 2
    float gainComp4;  // LP 4, BP and HP 4
    float smoothedCutoff;
    float smoothedRes;
    float a0, b1, b2;
    int16_t cutoffChanges;
    int16_t resChanges;
  };

  // Resets the filter for the sample rate (44100 when the rate is not a positive number). The
  // section starts tuned to the lowest smoothed cutoff under the scale, so that it is stable
  // from the first sample even before the cutoff control first moves.
  void prepare(float sampleRate, int scale) {
    constexpr float kStartControl = 0.01f;
    State& s = state_;
    s = State{};
    const double rate = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    s.inverseSampleRate = static_cast<float>(1.0 / rate);
    s.smoothing = static_cast<float>(static_cast<double>(s.inverseSampleRate) * 75.0);
    s.cutoffChanges = kChangesPerUpdate;  // the first sample updates the coefficients
    s.resChanges = kChangesPerUpdate;
    s.smoothedRes = kStartControl;
    s.smoothedCutoff = kStartControl;
    s.a0 = 1.0f;
    s.gainComp4 = 1.0f;
    s.gainComp2 = 1.0f;
    computeFrequency(scale);
  }

  // Renders count samples. Controls are the per-sample Cutoff and Res signals; scale takes
  // effect at the next frequency computation. An input sample that is not finite is taken as
  // silence, so that it cannot stay in the recursive histories for good. Muting zeroes the
  // outputs while the sections keep running.
  //
  // A finite input can still drive the sections past the float range (a huge sample, or controls
  // modulated so fast that the varying sections run away), and an infinity or NaN would then
  // stay in a section's recursion for good. So a section whose value is not finite restarts from
  // silence: its two previous values are zero for the next sample. LP 2's restart is the whole
  // filter's: LP 4 and BP take LP 2 and HP 2 and so overflow on the same sample, and the input's
  // history restarts too. A restart of LP 4 or BP alone leaves LP 2 and the other one running.
  // A call in which a section restarted ends with the whole filter restarting from silence, so
  // that sections still running away without having overflowed start again too.
  // Every output value that is not finite, on that sample or from an output's own overflow, is
  // written as 0; every finite one as computed. So no output is ever infinite or NaN.
  void render(const float* input, const float* cutoff, const float* resonance, const FilterOutputs& out,
              int count, int scale, bool gainCompensation, bool muted) {
    constexpr double kDenormalOffset = 1e-25;
    State& s = state_;
    float x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2, z1 = s.z1, z2 = s.z2, w1 = s.w1, w2 = s.w2;
    bool restarted = false;
    for (int i = 0; i < count; ++i) {
      const float cut = cutoff[i];
      if (cut != s.smoothedCutoff && std::isfinite(cut)) {
        s.smoothedCutoff =
            static_cast<float>(s.smoothedCutoff + (static_cast<double>(cut) - s.smoothedCutoff) *
                                                      static_cast<double>(s.smoothing));
        if (++s.cutoffChanges >= kChangesPerUpdate) computeFrequency(scale);
      }
      const float res = resonance[i];
      if (res != s.smoothedRes && !std::isnan(res)) smoothResonance(res);
      if (s.cutoffChanges >= kChangesPerUpdate || s.resChanges >= kChangesPerUpdate) updateCoefficients();

      const double a0 = s.a0, b1 = s.b1, b2 = s.b2;
      const float x = std::isfinite(input[i]) ? input[i] : 0.0f;
      float lp2 = static_cast<float>(a0 * (static_cast<double>(x) + 2.0 * x1 + x2) + b1 * y1 + b2 * y2);
      float hp2 = static_cast<float>(static_cast<double>(x) - lp2);
      float lp4 = static_cast<float>(a0 * (static_cast<double>(lp2) + 2.0 * y1 + y2) + b1 * z1 + b2 * z2);
      float bp = static_cast<float>(a0 * (static_cast<double>(hp2) + 2.0 * (static_cast<double>(x1) - y1) +
                                          (static_cast<double>(x2) - y2)) +
                                    b2 * w2 + b1 * w1);
      float hp4 = static_cast<float>(static_cast<double>(hp2) - bp);

      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = static_cast<float>(lp2 + kDenormalOffset);
      z2 = z1;
      z1 = static_cast<float>(lp4 + kDenormalOffset);
      w2 = w1;
      w1 = static_cast<float>(bp + kDenormalOffset);
      if (!std::isfinite(y1) || !std::isfinite(z1) || !std::isfinite(w1)) restarted = true;
      if (!std::isfinite(y1)) x1 = x2 = y1 = y2 = z1 = z2 = w1 = w2 = 0.0f;
      if (!std::isfinite(z1)) z1 = z2 = 0.0f;
      if (!std::isfinite(w1)) w1 = w2 = 0.0f;

      if (gainCompensation) {
        const double g4 = s.gainComp4, g2 = s.gainComp2;
        hp4 = static_cast<float>(hp4 * g4);
        lp4 = static_cast<float>(lp4 * g4);
        bp = static_cast<float>(bp * g4);
        lp2 = static_cast<float>(lp2 * g2);
        hp2 = static_cast<float>(hp2 * g2);
      }
      if (muted) lp2 = lp4 = bp = hp2 = hp4 = 0.0f;
      out.lp2[i] = finiteOrZero(lp2);
      out.lp4[i] = finiteOrZero(lp4);
      out.bp[i] = finiteOrZero(bp);
      out.hp2[i] = finiteOrZero(hp2);
      out.hp4[i] = finiteOrZero(hp4);
    }
    if (restarted) x1 = x2 = y1 = y2 = z1 = z2 = w1 = w2 = 0.0f;
    s.x1 = x1, s.x2 = x2, s.y1 = y1, s.y2 = y2, s.z1 = z1, s.z2 = z2, s.w1 = w1, s.w2 = w2;
  }

  const State& state() const { return state_; }

 private:
  static float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

  // The cutoff in hertz from the smoothed control, and the section's cotangent coefficient from
  // a three-term power series of the tangent of the clamped normalised frequency.
  void computeFrequency(int scale) {
    State& s = state_;
    if (scale == kVoltPerOctave) {
      const float octaves = static_cast<float>(std::pow(2.0, 10.0 * s.smoothedCutoff - 5.0));
      s.frequencyHz = static_cast<float>(octaves * 440.0);
    } else {
      s.frequencyHz = static_cast<float>(s.smoothedCutoff * 10000.0);
    }
    float normalised = static_cast<float>(static_cast<double>(s.inverseSampleRate) * s.frequencyHz);
    if (normalised >= 0.49f) normalised = 0.49f;
    if (!(normalised > 0.0001f)) normalised = 0.0001f;  // also when it is not a number
    s.normalisedFrequency = normalised;
    const float omega = static_cast<float>(normalised * 3.1415927);
    const double w = omega;
    const float omega3 = static_cast<float>(w * w * w);
    s.cotOmega = static_cast<float>(1.0 / (w + static_cast<double>(0.333333f) * omega3 +
                                           static_cast<double>(0.1333333f) * omega3 * w * w));
  }

  void smoothResonance(float res) {
    State& s = state_;
    float r = static_cast<float>(s.smoothedRes + (static_cast<double>(res) - s.smoothedRes) *
                                                     static_cast<double>(s.smoothing));
    if (r >= 1.0f)
      r = 1.0f;
    else if (!(r > 0.01f))
      r = 0.01f;
    s.smoothedRes = r;
    ++s.resChanges;
    const float r2 = static_cast<float>(static_cast<double>(r) * r);
    s.gainComp2 = static_cast<float>(1.0 - 0.5 * r2);
    s.gainComp4 = static_cast<float>(1.01 - r2);
  }

  // Damping 1.01 - r runs from 1.0 (r = 0.01) down to 0.01 (r = 1.0): the smaller, the sharper.
  void updateCoefficients() {
    State& s = state_;
    s.cutoffChanges = 0;
    s.resChanges = 0;
    const double c = s.cotOmega;
    const float g = static_cast<float>((1.01 - s.smoothedRes) * c);
    const float c2 = static_cast<float>(c * c);
    s.a0 = static_cast<float>(1.0 / (static_cast<double>(c2) + g + 1.0));
    s.b1 = static_cast<float>((1.0 - c2) * s.a0 * -2.0);
    s.b2 = static_cast<float>((static_cast<double>(c2) + 1.0 - g) * s.a0 * -1.0);
  }

  State state_ = {};
};

}  // namespace reference
