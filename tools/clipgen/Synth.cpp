/*
 * Computes sound sample by sample and mixes it into a clip. The generators turn a start time and a
 * duration into sample indices, run an oscillator or the clip's random stream through filters,
 * apply an envelope and add the result, so sounds layer on each other. Oscillators and filters
 * live for one sound, while the random stream is shared by the whole clip: an extra noisy sound
 * changes the randomness of those after it. Reverb and Shape rework what the clip already holds,
 * so they belong after the sounds they should affect.
 */
#include "Synth.h"

#include <algorithm>
#include <array>

namespace qz4 {

namespace clipgen {

// Only the coefficients change; the integrator states stay, so a running filter can be retuned
// mid-sound. The limit of 21600 Hz keeps the tangent away from its pole at half the sample rate,
// and the floor on q keeps m_k at 20 or below.
void Svf::Set(double freq, double q) {
  freq = std::clamp(freq, 10.0, 0.45 * kRate);
  const double g = std::tan(kPi * freq / kRate);
  m_k = 1.0 / std::max(q, 0.05);
  m_a1 = 1.0 / (1.0 + g * (g + m_k));
  m_a2 = g * m_a1;
  m_a3 = g * m_a2;
}

// Advances both integrator states by one sample and leaves all three outputs behind. Low, Band and
// High each call this, so asking one filter for two outputs would step it twice.
void Svf::Run(double x) {
  const double v3 = x - m_ic2;
  const double v1 = m_a1 * m_ic1 + m_a2 * v3;
  const double v2 = m_ic2 + m_a2 * m_ic1 + m_a3 * v3;
  m_ic1 = 2.0 * v1 - m_ic1;
  m_ic2 = 2.0 * v2 - m_ic2;
  m_low = v2;
  m_band = v1;
  m_high = x - m_k * v1 - v2;
}

namespace {

// Rounds off an upward jump of 2 at phase 0 over one sample on either side. The saw jumps down, so
// it subtracts this: at t = 0 it becomes -1 - (-1) = 0, the middle of the jump. With dt = 0 and t
// below 1 neither branch divides.
double Blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

double FastSin(double phase) {
  // Fold into [-pi/2, pi/2] and use the Taylor series to x^9 (error below 4e-6):
  // libm's sin was the hottest spot of the whole generator.
  double x = kTwoPi * (phase - std::floor(phase));
  if (x > kPi) x -= kTwoPi;
  if (x > kPi / 2)
    x = kPi - x;
  else if (x < -kPi / 2)
    x = -kPi - x;
  const double x2 = x * x;
  return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0))));
}

double Osc::Next(Wave wave, double freq) {
  const double dt = std::clamp(freq / kRate, 0.0, 0.45);
  const double t = m_phase;
  double v = 0;
  switch (wave) {
    case Wave::Sine:
      v = FastSin(t);
      break;
    case Wave::Triangle:
      v = t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
      break;
    case Wave::Saw:
      v = 2.0 * t - 1.0 - Blep(t, dt);
      break;
    case Wave::Square:
    case Wave::Pulse25: {
      const double width = wave == Wave::Square ? 0.5 : 0.25;
      v = t < width ? 1.0 : -1.0;
      v += Blep(t, dt);
      // t2 is the phase counted from the falling edge: with width 0.25, t = 0.25 gives 1.0, which
      // wraps to 0. That edge goes down, so its correction is subtracted.
      double t2 = t + 1.0 - width;
      if (t2 >= 1.0) t2 -= 1.0;
      v -= Blep(t2, dt);
      if (wave == Wave::Pulse25) v += 0.5;  // remove the offset of an uneven pulse
      break;
    }
  }
  m_phase += dt;
  if (m_phase >= 1.0) m_phase -= 1.0;
  return v;
}

double Wander::Next() {
  m_pos += m_step;
  if (m_pos >= 1.0) {
    m_pos -= 1.0;
    m_target = m_rng.Bipolar();
  }
  return m_smooth.Low(m_target);
}

double Ramp(double x) { return std::clamp(x, 0.0, 1.0); }

double Adsr(double t, double gate, double attack, double decay, double sustain, double release) {
  if (t < 0) return 0;
  double level;
  if (t < attack)
    level = t / attack;
  else if (t < attack + decay)
    level = 1.0 - (1.0 - sustain) * (t - attack) / decay;
  else
    level = sustain;
  // The inner call gets a gate one second after its time, so it cannot enter this branch again. If
  // the gate closes at 0.05 s of a 0.1 s attack, the release falls from 0.5.
  if (t > gate) {
    // Release from the level the envelope had at the gate.
    const double atGate = Adsr(gate, gate + 1.0, attack, decay, sustain, release);
    const double r = (t - gate) / std::max(release, 1e-4);
    return r >= 1.0 ? 0.0 : atGate * (1.0 - r);
  }
  return level;
}

double Perc(double t, double attack, double decay) {
  if (t < 0) return 0;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / decay);
}

void Noise(Clip& clip, double t0, double dur, double lowHz, double highHz, const std::function<double(double)>& env) {
  Svf hp, lp1, lp2;
  if (lowHz > 0) hp.Set(lowHz, 0.707);
  if (highHz > 0) {
    lp1.Set(highHz, 0.707);
    lp2.Set(highHz, 0.707);
  }
  Rng& rng = clip.Random();
  const long start = Clip::Index(t0);
  const long n = Clip::Index(dur);
  // Runs the full duration even where Add drops samples outside the clip, so the number of random
  // draws depends only on dur.
  for (long i = 0; i < n; ++i) {
    double x = rng.Bipolar();
    if (lowHz > 0) x = hp.High(x);
    if (highHz > 0) x = lp2.Low(lp1.Low(x));
    clip.Add(start + i, x * env(static_cast<double>(i) / kRate));
  }
}

void NoiseBand(Clip& clip, double t0, double dur, double q, const std::function<double(double)>& centre,
               const std::function<double(double)>& env) {
  Svf bp;
  Rng& rng = clip.Random();
  const long start = Clip::Index(t0);
  const long n = Clip::Index(dur);
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Retuning every 16 samples saves most of the tan and centre calls; i = 0 is included, so the
    // filter is set before its first sample.
    if ((i & 15) == 0) bp.Set(centre(t), q);
    clip.Add(start + i, bp.Band(rng.Bipolar()) * env(t));
  }
}

void Tone(Clip& clip, double t0, double dur, Wave wave, double f0, double f1,
          const std::function<double(double)>& env) {
  Osc osc;
  const long start = Clip::Index(t0);
  const long n = Clip::Index(dur);
  const double step = std::exp(std::log(f1 / f0) / std::max(1.0, static_cast<double>(n)));
  double f = f0;
  for (long i = 0; i < n; ++i) {
    clip.Add(start + i, osc.Next(wave, f) * env(static_cast<double>(i) / kRate));
    f *= step;
  }
}

void Ping(Clip& clip, double t0, double freq, double decay, double amp, double strike) {
  // A two-pole resonator rings out r^n sin(wn) without any sin or exp per sample.
  Rng& rng = clip.Random();
  const long start = Clip::Index(t0);
  // After seven decay times the ring is down to e^-7, about 0.1 %, so stopping there leaves hardly
  // a step.
  const long n = Clip::Index(std::min(decay * 7.0, 4.0));
  const double w = kTwoPi * std::min(freq, 0.45 * kRate) / kRate;
  const double r = std::exp(-1.0 / (decay * kRate));
  const double a1 = 2.0 * r * std::cos(w), a2 = r * r;
  // With these seeds the recurrence gives 0 at i = 0, so the ring starts without a jump.
  double y1 = -std::sin(w) / r, y2 = -std::sin(2.0 * w) / (r * r);  // y[-1], y[-2] of r^n sin(wn)
  const long strikeEnd = Clip::Index(0.004), soft = Clip::Index(0.0005);
  for (long i = 0; i < n; ++i) {
    const double y = a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    double v = y;
    if (i < strikeEnd) v += strike * rng.Bipolar() * (1.0 - static_cast<double>(i) / strikeEnd);
    clip.Add(start + i, amp * v * (i < soft ? static_cast<double>(i) / soft : 1.0));
  }
}

void Sing(Clip& clip, double t0, const Syllable& s) {
  Rng& rng = clip.Random();
  Osc glottis;
  OnePole tilt(900);
  Svf f1, f2, f3;
  Wander jitter(rng, 40), shimmer(rng, 55);
  const double rise = s.f0Peak > 0 ? std::log(s.f0Peak / s.f0Start) : 0.0;
  const double fall = s.f0Peak > 0 ? std::log(s.f0End / s.f0Peak) : 0.0;
  const double glide = std::log(s.f0End / s.f0Start);
  const long start = Clip::Index(t0);
  const long n = Clip::Index(s.dur);
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double x = t / s.dur;
    double f0;
    if (s.f0Peak > 0 && x < s.peakAt)
      f0 = s.f0Start * std::exp(rise * x / s.peakAt);
    else if (s.f0Peak > 0)
      f0 = s.f0Peak * std::exp(fall * (x - s.peakAt) / std::max(1e-6, 1.0 - s.peakAt));
    else
      f0 = s.f0Start * std::exp(glide * x);
    if (s.vibDepth > 0) f0 *= 1.0 + s.vibDepth * FastSin(s.vibRate * t);
    const double j = jitter.Next();
    // One random value drives both a constant drift of up to 1.2 % and the growl: rough = 0.5 adds
    // up to 4 % more.
    f0 *= 1.0 + 0.012 * j + 0.08 * s.rough * j;
    if ((i & 15) == 0) {
      const double scale = s.formantScale;
      auto mix = [x](double a, double b) { return a + (b - a) * x; };
      const double a1 = mix(s.from.f1, s.to.f1) * scale, a2 = mix(s.from.f2, s.to.f2) * scale,
                   a3 = mix(s.from.f3, s.to.f3) * scale;
      // The second argument is centre over bandwidth: a formant at 800 Hz gets 50 + 64 = 114 Hz,
      // so q is about 7.
      f1.Set(a1, a1 / (50 + 0.08 * a1));
      f2.Set(a2, a2 / (60 + 0.08 * a2));
      f3.Set(a3, a3 / (80 + 0.08 * a3));
    }
    const double voiced = tilt.Low(glottis.Next(Wave::Saw, f0)) * 3.0;
    const double src = voiced * (1.0 - 0.7 * s.breath) + rng.Bipolar() * s.breath * 0.9;
    const double formed = f1.Band(src) + 0.7 * f2.Band(src) + 0.35 * f3.Band(src);
    // The two ramps multiply, so a syllable shorter than attack plus release does not reach full
    // level.
    double env = std::min(1.0, t / s.attack) * std::min(1.0, (s.dur - t) / s.release);
    env *= 1.0 - s.rough * 0.5 * (0.5 + 0.5 * shimmer.Next());
    clip.Add(start + i, s.amp * env * formed);
  }
}

void Reverb(Clip& clip, double wet, double size, double damp) {
  // Comb and all-pass lengths in samples (mutually prime, a small hall at 48 kHz).
  static constexpr std::array<int, 6> kCombs = {1693, 1759, 1623, 1548, 1867, 1931};
  static constexpr std::array<int, 2> kAllpasses = {607, 481};
  std::vector<float>& s = clip.Samples();
  // Collected apart from the clip, so that each comb hears the dry sound and not another comb's
  // echo.
  std::vector<double> out(s.size(), 0.0);
  // Size 0.8 gives 0.908. Size must stay below about 1.15, where the feedback reaches 1 and the
  // echoes stop dying away.
  const double feedback = 0.70 + 0.26 * size;
  for (int len : kCombs) {
    std::vector<double> line(static_cast<std::size_t>(len), 0.0);
    double store = 0;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double y = line[pos];
      store = y * (1.0 - damp) + store * damp;
      line[pos] = s[i] * 0.015 + store * feedback;
      out[i] += y;
      if (++pos == line.size()) pos = 0;
    }
  }
  for (int len : kAllpasses) {
    std::vector<double> line(static_cast<std::size_t>(len), 0.0);
    std::size_t pos = 0;
    for (double& v : out) {
      const double b = line[pos];
      // The line must take the incoming v before the next statement overwrites it.
      line[pos] = v + b * 0.5;
      v = b - v;
      if (++pos == line.size()) pos = 0;
    }
  }
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(s[i] + wet * out[i] * 4.0);
}

void Shape(Clip& clip, double t0, double t1, const std::function<double(double)>& gain) {
  std::vector<float>& s = clip.Samples();
  const long a = std::max(0L, Clip::Index(t0));
  const long b = std::min(static_cast<long>(s.size()), Clip::Index(t1));
  for (long i = a; i < b; ++i)
    s[static_cast<std::size_t>(i)] *= static_cast<float>(gain(static_cast<double>(i - a) / kRate));
}

}  // namespace clipgen

}  // namespace qz4
