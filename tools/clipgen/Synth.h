#pragma once

// Small synthesis kit of the clip generator: random numbers, filters, oscillators,
// envelopes, a formant voice, filtered noise and a room. Everything is
// deterministic: the same seed gives the same samples.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qz4::clipgen {

inline constexpr int kRate = 48000;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  std::uint64_t Next() {  // xorshift64*
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1Dull;
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Bipolar() { return 2.0 * Uniform() - 1.0; }
  double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

 private:
  std::uint64_t m_state;
};

// Zero-delay-feedback state-variable filter: cheap to retune every sample and
// stable at any setting, which sweeps and formant glides need.
class Svf {
 public:
  void Set(double freq, double q);
  double Low(double x) {
    Run(x);
    return m_low;
  }
  double Band(double x) {  // unity gain at the centre
    Run(x);
    return m_band * m_k;
  }
  double High(double x) {
    Run(x);
    return m_high;
  }

 private:
  void Run(double x);
  double m_a1 = 1, m_a2 = 0, m_a3 = 0, m_k = 1, m_ic1 = 0, m_ic2 = 0;
  double m_low = 0, m_band = 0, m_high = 0;
};

class OnePole {
 public:
  explicit OnePole(double freq = 1000) { Set(freq); }
  void Set(double freq) { m_a = 1.0 - std::exp(-kTwoPi * freq / kRate); }
  double Low(double x) { return m_z += m_a * (x - m_z); }
  double High(double x) { return x - Low(x); }

 private:
  double m_a = 0, m_z = 0;
};

// sin(2 pi phase), accurate to a few millionths; much cheaper than std::sin.
double FastSin(double phase);

enum class Wave { Sine, Triangle, Saw, Square, Pulse25 };

// Band-limited (polyBLEP) oscillator; frequency may change every sample.
class Osc {
 public:
  explicit Osc(double phase = 0) : m_phase(phase) {}
  double Next(Wave wave, double freq);

 private:
  double m_phase;
};

// Slowly wandering random value in [-1, 1], refreshed `rate` times a second and
// smoothed: jitter, roughness, gusts.
class Wander {
 public:
  Wander(Rng& rng, double rate) : m_rng(rng), m_step(rate / kRate), m_smooth(rate) {}
  double Next();

 private:
  Rng& m_rng;
  double m_step, m_pos = 1.0, m_target = 0;
  OnePole m_smooth;
};

// One clip being made: mono samples at kRate, plus its own random stream.
class Clip {
 public:
  Clip(std::size_t samples, std::uint64_t seed) : m_s(samples, 0.0f), m_rng(seed) {}
  std::vector<float>& Samples() { return m_s; }
  const std::vector<float>& Samples() const { return m_s; }
  std::size_t Size() const { return m_s.size(); }
  double Seconds() const { return static_cast<double>(m_s.size()) / kRate; }
  Rng& Random() { return m_rng; }
  double R(double lo, double hi) { return m_rng.Range(lo, hi); }
  static long Index(double t) { return std::lround(t * kRate); }
  void Add(long i, double v) {
    if (i >= 0 && static_cast<std::size_t>(i) < m_s.size()) m_s[static_cast<std::size_t>(i)] += static_cast<float>(v);
  }

 private:
  std::vector<float> m_s;
  Rng m_rng;
};

// Envelope shapes, t in seconds from the start of a sound.
double Adsr(double t, double gate, double attack, double decay, double sustain, double release);
double Perc(double t, double attack, double decay);  // linear rise, exponential fall
double Ramp(double x);                               // clamp to [0, 1]

// Filtered noise from t0 for dur seconds: high-passed at `lowHz`, low-passed at
// `highHz` (0 skips either), shaped by env(t) (t from t0).
void Noise(Clip& clip, double t0, double dur, double lowHz, double highHz, const std::function<double(double)>& env);

// Noise through a resonant band that may move: centre(t) in Hz, q fixed.
void NoiseBand(Clip& clip, double t0, double dur, double q, const std::function<double(double)>& centre,
               const std::function<double(double)>& env);

// A tone gliding exponentially from f0 to f1 under env(t).
void Tone(Clip& clip, double t0, double dur, Wave wave, double f0, double f1, const std::function<double(double)>& env);

// A struck resonance: a damped sine with a short noise strike (knocks, pings, bodies).
void Ping(Clip& clip, double t0, double freq, double decay, double amp, double strike = 0.2);

// Formant vowels.
struct Vowel {
  double f1, f2, f3;
};
inline constexpr Vowel kVowelA{800, 1200, 2500};
inline constexpr Vowel kVowelE{500, 1750, 2450};
inline constexpr Vowel kVowelI{300, 2250, 3000};
inline constexpr Vowel kVowelO{500, 850, 2400};
inline constexpr Vowel kVowelU{330, 800, 2250};

// One voiced syllable: a glottal buzz through three formants.
struct Syllable {
  double dur = 0.3;
  double f0Start = 200, f0Peak = 0, f0End = 180;  // f0Peak 0: straight glide
  double peakAt = 0.5;                            // where the peak sits, 0..1
  Vowel from = kVowelA, to = kVowelA;
  double formantScale = 1.0;  // >1 for children and small animals
  double breath = 0.1;        // aspiration noise, 0..1
  double rough = 0.0;         // growl: irregular pitch and amplitude, 0..1
  double vibRate = 0, vibDepth = 0;
  double attack = 0.02, release = 0.06;
  double amp = 1.0;
};
void Sing(Clip& clip, double t0, const Syllable& s);

// Feedback-comb room with damping; `wet` is the level of the reverberant part.
void Reverb(Clip& clip, double wet, double size = 0.8, double damp = 0.4);

// Scales the part [t0, t1) by gain(t) (t from t0).
void Shape(Clip& clip, double t0, double t1, const std::function<double(double)>& gain);

}  // namespace qz4::clipgen
