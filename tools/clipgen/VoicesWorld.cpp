/*
 * Mixes weapon, vehicle, weather, water and household sounds into a caller's Clip from noise,
 * tones, pings and filtered oscillators. Recipes with variants select them through the fields of
 * P, and many events are timed back from c.Seconds(), so the fixed offsets assume a clip long
 * enough to hold them. Shot and EngineLayer are the shared generators behind the gun and engine
 * variants. Several layers are written sample by sample, carrying oscillator and filter state
 * through the loop and refreshing moving filters every 16 samples.
 */
#include <algorithm>

#include "Music.h"
#include "Voices.h"

namespace qz4 {

namespace clipgen {

// distance runs from 0 (close) to 1 (far). At 1 the crack vanishes, the overall level drops to 30%
// of power, the body's upper limit falls from 7500 to 1500 Hz, and the echo's decay grows from
// 0.25 to 0.45. A larger power also lengthens body and boom.
void Shot(Clip& c, double t, double power, double distance) {
  // Crack, body and boom close by; far away only a dull thud and its echo.
  const double near = 1.0 - distance;
  const double amp = power * (0.3 + 0.7 * near);
  Noise(c, t, 0.004, 0, 0, [=](double) { return amp * near; });
  Noise(c, t, 0.4, 60, 1500 + 6000 * near, [=](double u) { return amp * Perc(u, 0.0005, 0.03 + 0.04 * power); });
  Tone(c, t, 0.4, Wave::Sine, 110, 40, [=](double u) { return amp * 0.8 * Perc(u, 0.001, 0.06 + 0.06 * power); });
  Noise(c, t + 0.02, 1.0, 100, 1200, [=](double u) { return amp * 0.15 * Perc(u, 0.05, 0.25 + 0.2 * distance); });
}

namespace {

void Casing(Clip& c, double t) {  // a spent cartridge bouncing on the floor
  // The shrinking factor makes the bounces quicken: they land at 0, 0.072 and 0.108 s. The formula
  // suits three bounces only, as a fourth would fall at 0.108 s again.
  for (int k = 0; k < 3; ++k) Ping(c, t + 0.09 * k * (1.0 - 0.2 * k), c.R(4500, 6000), 0.03, 0.12 / (k + 1), 0.1);
}

void Clack(Clip& c, double t, double amp) {  // metal on metal: a slide or a pump
  Ping(c, t, c.R(1800, 2600), 0.02, amp, 0.8);
  Noise(c, t, 0.04, 1000, 8000, [=](double u) { return amp * 0.5 * Perc(u, 0.0005, 0.008); });
}

}  // namespace

// p.a selects the weapon. The variants only place dry events; the reverb after the switch puts
// them in one common space.
void Guns(Clip& c, const P& p) {
  const double len = c.Seconds();
  switch (static_cast<int>(p.a)) {
    case 0:  // pistol: a shot, its echo and the casing; a second shot
      Shot(c, 0.02, 1.0, 0.0);
      Casing(c, 0.5);
      if (len > 1.6) Shot(c, 1.0, 0.9, 0.0);
      break;
    case 1:  // shotgun: rack, boom, rack
      Clack(c, 0.02, 0.6);
      Clack(c, 0.2, 0.7);
      Shot(c, 0.7, 1.6, 0.0);
      Hit(c, 'X', 0.7, 0.4);
      // Timed from the clip's end, so the clip must be longer than 1.7 s for this rack to follow
      // the shot.
      Clack(c, len - 1.0, 0.6);
      Clack(c, len - 0.8, 0.7);
      break;
    case 2:    // rifle bursts
    case 3: {  // machine gun: long fast bursts
      const double interval = p.a == 2 ? 0.1 : 0.07;
      const double burst = p.a == 2 ? 0.6 : 1.4;
      // Bursts repeat after a 0.35 s pause, and the inner limit also stops a burst 0.5 s before
      // the clip's end. The step is redrawn by up to 5% for each shot, so the fire doesn't sound
      // like a steady tone.
      for (double start = 0.02; start < len - 0.6; start += burst + 0.35)
        for (double t = start; t < std::min(start + burst, len - 0.5); t += interval * c.R(0.95, 1.05)) {
          Shot(c, t, c.R(0.75, 0.95), 0.0);
          if (c.Random().Uniform() < 0.3) Casing(c, t + 0.3);
        }
      break;
    }
    case 4:  // battle: shots near and far, bursts and explosions
      for (double t = 0.02; t < len - 0.6; t += c.R(0.05, 0.35)) Shot(c, t, c.R(0.4, 1.0), c.R(0.2, 1.0));
      // Explosions run on their own clock over the gunfire. Stopping 1.5 s before the end leaves
      // room for the full rumble.
      for (double t = 1.0; t < len - 1.5; t += c.R(2.0, 3.5)) {
        Hit(c, 'X', t, c.R(0.7, 1.0));
        Noise(c, t, 1.5, 40, 400, [](double u) { return 0.6 * Perc(u, 0.01, 0.4); });
      }
      break;
    default:  // a few shots, then the magazine out and in, the slide, and shots again
      // Gives four shots, at 0.02, 0.17, 0.32 and 0.47 s. The reload fills 1.0 to 1.78 s, and
      // firing resumes at 2.1 if the clip is longer than 2.6 s.
      for (double t = 0.02; t < 0.6; t += 0.15) Shot(c, t, 0.9, 0.0);
      Clack(c, 1.0, 0.5);
      Clack(c, 1.4, 0.8);
      Clack(c, 1.7, 0.6);
      Clack(c, 1.78, 0.7);
      for (double t = 2.1; t < len - 0.5; t += 0.13) Shot(c, t, 0.9, 0.0);
      break;
  }
  Reverb(c, 0.15);
}

namespace {

// A combustion engine: a firing pulse train at rpm/60 * cylinders/2 with its
// exhaust noise, through a body resonance. rpm(t) and gain(t) shape it.
void EngineLayer(Clip& c, double t0, double dur, double cylinders, double brightness,
                 const std::function<double(double)>& rpm, const std::function<double(double)>& gain) {
  // Phase counts firings: each wrap sets off a pulse, which decays and passes through the filters.
  // Both callbacks receive seconds since t0, not clip time, so a caller with a late t0 has to
  // shift its envelopes.
  Rng& rng = c.Random();
  Svf lp, body;
  Wander rough(rng, 30);
  double phase = 0, pulse = 0;
  const long start = Clip::Index(t0), n = Clip::Index(dur);
  for (long i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / kRate;
    // For example, 900 rpm with four cylinders is 15 turns a second and 30 firings a second.
    const double fire = rpm(u) / 60.0 * cylinders / 2.0;
    phase += fire / kRate;
    if (phase >= 1.0) {
      // Subtracting 1 instead of resetting to 0 keeps the overshoot, so rounding to whole samples
      // doesn't lower the firing rate.
      phase -= 1.0;
      pulse = 1.0 + 0.25 * rough.Next();
    }
    // Decay is per sample, halving the pulse in about ten samples; its length in seconds therefore
    // depends on kRate.
    pulse *= 0.93;
    if ((i & 15) == 0) {
      // The cutoff follows the firing rate, so the timbre keeps its shape as revs change: 30
      // firings a second at brightness 0.3 gives 192 Hz. The cap matters at racing revs, where
      // 1125 firings at brightness 0.8 would ask for 11700 Hz.
      lp.Set(std::min(9000.0, fire * (4 + 8 * brightness)), 0.9);
      body.Set(fire * 2.0, 3.0);
    }
    // Noise is scaled by the pulse, so it puffs with each firing instead of hissing steadily.
    const double src = pulse + 0.25 * rng.Bipolar() * pulse;
    c.Add(start + i, (lp.Low(src) + 0.4 * body.Band(src)) * gain(u));
  }
}

}  // namespace

void Engine(Clip& c, const P& p) {
  const double len = c.Seconds();
  auto edges = [len](double u) { return Ramp(u / 0.15) * Ramp((len - 0.05 - u) / 0.3); };
  switch (static_cast<int>(p.a)) {
    case 0:  // a motor idling, revving twice, settling
      EngineLayer(
          c, 0.0, len, 4, 0.3,
          [](double u) {
            // Two bell curves on a 900 rpm idle, peaking near 3300 rpm at 1.8 s and 3900 rpm at
            // 3.6 s.
            return 900 + 2400 * std::exp(-std::pow((u - 1.8) / 0.5, 2)) +
                   3000 * std::exp(-std::pow((u - 3.6) / 0.6, 2));
          },
          edges);
      break;
    case 1:  // motorcycle: pulls away through the gears
      EngineLayer(
          c, 0.0, len, 2, 0.7,
          [](double u) {
            // Idles, then sweeps from 3000 towards 9000 rpm every 1.2 s; the drop back is the gear
            // change. The literal has to stay a double, because both returns must deduce the same
            // type.
            if (u < 0.8) return 1400.0;
            const double g = std::fmod(u - 0.8, 1.2) / 1.2;
            return 3000.0 + 6000.0 * g;
          },
          edges);
      break;
    case 2:  // racing car passing by: high revs, the pitch falling as it passes
      EngineLayer(
          c, 0.0, len, 10, 0.8,
          [len](double u) {
            // The car passes at 45% of the clip. The blend moves smoothly from 0 to 1 around that
            // moment, taking the pitch factor from 1.12 to 0.86. The gain callback repeats this
            // time, and the two must agree or the loudest point and the pitch fall separate.
            const double pass = len * 0.45;
            const double blend = 1.0 / (1.0 + std::exp(-(u - pass) * 8));
            const double shift = 13500 + 3000 * std::fmod(u, 0.9) / 0.9;
            return shift * (1.12 * (1.0 - blend) + 0.86 * blend);
          },
          [len](double u) {
            const double pass = len * 0.45;
            return Ramp(u / 0.1) * Ramp((len - 0.05 - u) / 0.2) / (1.0 + std::pow((u - pass) / 0.7, 2));
          });
      break;
    case 3: {  // car start: the starter cranks, the engine catches and idles
      // The last starter stroke begins at 1.26 s and overlaps the engine's entry. The engine's
      // callbacks count from crank, so it catches at 3000 rpm and settles to 800, and its fade-out
      // subtracts crank from len.
      const double crank = 1.3;
      for (double t = 0.05; t < crank; t += 0.11) {
        Tone(c, t, 0.1, Wave::Saw, 260, 300, [](double u) { return 0.3 * FastSin(0.5 * u / 0.1); });
        Noise(c, t, 0.08, 100, 1500, [](double u) { return 0.2 * Perc(u, 0.005, 0.03); });
      }
      EngineLayer(
          c, crank, len - crank, 4, 0.4, [](double u) { return 800 + 2200 * std::exp(-u / 0.4); },
          [len, crank](double u) { return Ramp(u / 0.05) * Ramp((len - crank - 0.05 - u) / 0.3); });
      break;
    }
    default: {  // drift: screaming tyres over a revving engine
      EngineLayer(
          c, 0.0, len, 6, 0.6, [](double u) { return 5500 + 800 * FastSin(0.4 * u); }, edges);
      const double s0 = 0.5, s1 = len - 0.5;
      Wander w(c.Random(), 20);
      const long start = Clip::Index(s0), n = Clip::Index(s1 - s0);
      Osc o;
      Svf bp;
      bp.Set(1600, 4);
      for (long i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / kRate;
        const double f = 1250 * (1.0 + 0.08 * w.Next());
        const double env = Ramp(u / 0.2) * Ramp((s1 - s0 - u) / 0.3);
        c.Add(start + i, env * (0.5 * o.Next(Wave::Triangle, f) + 0.6 * bp.Band(c.Random().Bipolar())));
      }
      break;
    }
  }
}

void Train(Clip& c, const P&) {
  // Approaching: the chuffing quickens, wheels click over rail joints, the horn sounds.
  const double len = c.Seconds();
  auto loud = [len](double t) { return 0.25 + 0.75 * t / len; };
  double t = 0.02, gap = 0.28;
  while (t < len - 0.4) {
    // The lambda holds its own copy of t, so a chuff keeps the loudness of its starting moment
    // while u shapes only the puff.
    Noise(c, t, 0.25, 150, 2500, [=](double u) { return loud(t) * 0.7 * Perc(u, 0.01, 0.06); });
    t += gap;
    gap = std::max(0.16, gap * 0.985);
  }
  for (double k = 0.4; k < len - 0.5; k += 0.9) {
    Ping(c, k, 900, 0.02, loud(k) * 0.5, 0.6);
    Ping(c, k + 0.12, 850, 0.02, loud(k) * 0.5, 0.6);
  }
  Noise(c, 0.0, len, 30, 300, [=](double u) { return 0.4 * loud(u) * Ramp(u / 0.5) * Ramp((len - u) / 0.3); });
  // The horn starts 3 s before the end and lasts 2.2 s, so it sounds when the train is near its
  // loudest.
  for (double f : {311.0, 370.0, 466.0})
    Tone(c, len - 3.0, 2.2, Wave::Saw, f, f, [](double u) { return 0.18 * Ramp(u / 0.1) * Ramp((2.2 - u) / 0.3); });
}

void Helicopter(Clip& c, const P&) {
  const double len = c.Seconds();
  // 5.5 blade beats a second. The ramps on t fade the beats across the whole flight, while u
  // shapes a single beat.
  for (double t = 0.02; t < len - 0.3; t += 1.0 / 5.5)
    Noise(c, t, 0.15, 40, 700,
          [t, len](double u) { return Perc(u, 0.004, 0.035) * Ramp(t / 1.0) * Ramp((len - t) / 1.5); });
  Tone(c, 0.0, len, Wave::Sine, 1800, 1750, [len](double u) { return 0.06 * Ramp(u / 1.0) * Ramp((len - u) / 1.0); });
  Noise(c, 0.0, len, 200, 2500, [len](double u) { return 0.12 * Ramp(u / 1.0) * Ramp((len - u) / 1.0); });
}

void Rocket(Clip& c, const P&) {
  const double len = c.Seconds();
  for (int k = 0; k < 3; ++k)
    Tone(c, 0.05 + k * 0.45, 0.15, Wave::Sine, 1000, 1000, [](double u) { return 0.4 * FastSin(0.5 * u / 0.15); });
  const double ig = 1.4;
  Hit(c, 'X', ig, 0.8);
  // The roar: deep rumble and crackle, swelling, then thinning as the rocket climbs away.
  const long start = Clip::Index(ig), n = Clip::Index(len - ig);
  Svf lp;
  for (long i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / kRate;
    const double away = u / (len - ig);
    // As away goes from 0 to 1 the cutoff falls from 1900 to 460 Hz, dulling the roar with
    // distance.
    if ((i & 15) == 0) lp.Set(1800 * (1.0 - 0.8 * away) + 100, 0.7);
    double x = c.Random().Bipolar();
    // About one sample in 500 is boosted. Doing it before the low-pass turns the spikes into soft
    // pops.
    if (c.Random().Uniform() < 0.002) x *= 8;  // crackle
    c.Add(start + i, lp.Low(x) * Ramp(u / 0.8) * (1.0 - 0.7 * away) * Ramp((len - ig - 0.05 - u) / 0.6));
  }
}

void FlatTire(Clip& c, const P&) {
  const double len = c.Seconds();
  Shot(c, 0.02, 1.2, 0.1);
  Noise(c, 0.1, len - 0.2, 3000, 12000,
        [len](double u) { return 0.5 * std::exp(-u / 1.0) * Ramp((len - 0.2 - u) / 0.2); });
  double gap = 0.12;
  // t advances by the old gap before the gap grows by 12%, giving flaps at 0.35, 0.47 and about
  // 0.60 s.
  for (double t = 0.35; t < len - 0.3; t += gap, gap *= 1.12) Hit(c, 't', t, 0.4);  // the flapping rubber, slowing
}

// p.a and p.b are the low and high pitch, p.c the cycle length in seconds, which must not be zero,
// and p.d the shape. The oscillators live outside the loop, so their state carries over when the
// pitch jumps.
void Siren(Clip& c, const P& p) {
  const double len = c.Seconds(), lo = p.a, hi = p.b, period = p.c;
  const int shape = static_cast<int>(p.d);
  Osc a, b;
  Svf horn;
  horn.Set(2200, 0.8);
  const long n = Clip::Index(len);
  for (long i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / kRate;
    const double x = std::fmod(u / period, 1.0);
    double f;
    switch (shape) {
      case 0:
        f = x < 0.5 ? hi : lo;
        break;  // two-tone
      case 1:
        f = lo + (hi - lo) * (0.5 - 0.5 * std::cos(kTwoPi * x));
        break;  // wail
      case 2:
        f = lo + (hi - lo) * x;
        break;    // yelp
      default: {  // air raid: slow rise, hold, slow fall
        // Rises for 30% of the cycle, holds for 30% and falls for 40%. The square root makes the
        // pitch climb fast at first: half way up the ramp it has covered 71% of the range.
        const double env = x < 0.3 ? x / 0.3 : x < 0.6 ? 1.0 : 1.0 - (x - 0.6) / 0.4;
        f = lo + (hi - lo) * std::sqrt(env);
        break;
      }
    }
    double s = shape == 3 ? 0.6 * a.Next(Wave::Saw, f) + 0.4 * b.Next(Wave::Saw, f * 1.19)
                          : 0.7 * a.Next(Wave::Square, f) + 0.3 * b.Next(Wave::Triangle, f * 2);
    s = horn.Low(s);
    c.Add(i, s * Ramp(u / 0.1) * Ramp((len - u) / 0.3));
  }
  if (shape == 3) Reverb(c, 0.3, 0.95);
}

void Horn(Clip& c, const P& p) {
  const double len = c.Seconds();
  const int style = static_cast<int>(p.a);
  struct Blast {
    double t, d;
  };
  std::vector<Blast> blasts;
  std::vector<double> notes;
  Wave wave = Wave::Square;
  double cutoff = 2500;
  if (style == 0) {
    blasts = {{0.02, 0.18}, {0.3, 0.18}, {0.62, len - 0.8}};
    notes = {415, 523};
  } else if (style == 1) {
    blasts = {{0.02, 1.2}, {1.5, len - 1.7}};
    notes = {185, 233, 277};
    wave = Wave::Saw;
    cutoff = 1600;
  } else {  // a steam whistle: a breathy chord
    blasts = {{0.02, 1.4}, {1.7, 0.5}, {2.4, len - 2.6}};
    notes = {440, 554, 659};
    wave = Wave::Triangle;
    cutoff = 5000;
  }
  for (const Blast& b : blasts) {
    // The last blast's length is derived from len and can become tiny or negative in a short clip,
    // so such blasts are dropped.
    if (b.d <= 0.1) continue;
    for (double f : notes) {
      Osc o;
      Svf lp;
      lp.Set(cutoff, 0.9);
      const long start = Clip::Index(b.t), n = Clip::Index(b.d);
      for (long i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / kRate;
        const double settle = 1.0 - 0.03 * std::exp(-u / 0.05);  // air horns sag in at the start
        const double env = Ramp(u / 0.02) * Ramp((b.d - u) / 0.05);
        c.Add(start + i, 0.4 * env * lp.Low(o.Next(wave, f * settle)));
      }
    }
    if (style == 2)
      Noise(c, b.t, b.d, 1500, 7000, [d = b.d](double u) { return 0.15 * Ramp(u / 0.05) * Ramp((d - u) / 0.05); });
  }
  Reverb(c, style == 0 ? 0.08 : 0.3);
}

void Phone(Clip& c, const P&) {
  // An old bell telephone: the clapper beats between two gongs, ring, pause, ring.
  const double len = c.Seconds();
  for (double ring = 0.02; ring < len - 1.0; ring += 2.4)
    for (double t = ring; t < std::min(ring + 1.2, len - 0.6); t += 1.0 / 40.0) {
      // Strikes come 40 a second, and the count modulo 2 picks the gong. A ring of 1.2 s is
      // followed by an equal pause.
      const bool first = std::fmod((t - ring) * 40.0, 2.0) < 1.0;
      const double f = first ? 1150 : 1400;
      Ping(c, t, f, 0.12, 0.25, 0.1);
      Ping(c, t, f * 2.76, 0.05, 0.08, 0.0);
    }
}

void Rain(Clip& c, const P&) {
  const double len = c.Seconds();
  Wander gust(c.Random(), 0.5);
  // Gust levels are precomputed at 100 per second and looked up by time. The 2 spare entries cover
  // the truncated index at the very end: 5 s gives 502 entries, and u = 5 reads entry 500.
  std::vector<double> level(static_cast<std::size_t>(len * 100) + 2);
  for (double& v : level) v = 0.75 + 0.25 * gust.Next();
  Noise(c, 0.0, len, 600, 9000, [&](double u) {
    return 0.35 * level[static_cast<std::size_t>(u * 100)] * Ramp(u / 1.0) * Ramp((len - u) / 1.0);
  });
  for (int i = 0; i < static_cast<int>(len * 120); ++i) {  // drops on leaves and puddles
    const double t = c.R(0.0, len - 0.1);
    Ping(c, t, c.R(1500, 5000), c.R(0.003, 0.012), c.R(0.05, 0.2) * Ramp(t / 1.0) * Ramp((len - t) / 1.0), 0.3);
  }
}

void Shower(Clip& c, const P&) {
  const double len = c.Seconds();
  Ping(c, 0.03, 1200, 0.03, 0.5, 0.6);  // the tap
  Noise(c, 0.15, len - 0.2, 1800, 12000, [len](double u) { return 0.6 * Ramp(u / 0.3) * Ramp((len - 0.2 - u) / 0.5); });
  Noise(c, 0.15, len - 0.2, 200, 1200, [len](double u) {
    return 0.35 * Ramp(u / 0.3) * Ramp((len - 0.2 - u) / 0.5) * (0.8 + 0.2 * FastSin(0.7 * u));
  });
  for (int i = 0; i < static_cast<int>(len * 60); ++i) Ping(c, c.R(0.3, len - 0.6), c.R(800, 3000), 0.008, 0.12, 0.3);
}

void Waves(Clip& c, const P&) {
  // Each wave: a rising roar, a bright crash, a long hissing retreat.
  const double len = c.Seconds();
  Svf lp;
  const long n = Clip::Index(len);
  const double period = 4.5;
  for (long i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / kRate;
    // Adding 1.0 starts the clip with a wave already rising; the first crash comes at x = 0.45,
    // about 1.03 s in. swell drives both cutoff and loudness, so the crash is brightest when
    // loudest.
    const double x = std::fmod(u + 1.0, period) / period;
    const double swell = x < 0.45 ? std::pow(x / 0.45, 2) : std::exp(-(x - 0.45) * 5);
    if ((i & 15) == 0) lp.Set(250 + 3500 * swell, 0.7);
    c.Add(i, lp.Low(c.Random().Bipolar()) * (0.15 + 0.85 * swell) * Ramp(u / 0.8) * Ramp((len - u) / 1.5));
  }
  Noise(c, 0.0, len, 40, 200, [len](double u) { return 0.3 * Ramp(u / 1.0) * Ramp((len - u) / 1.0); });
}

void Thunder(Clip& c, const P&) {
  const double len = c.Seconds();
  Noise(c, 0.05, 0.15, 2000, 0, [](double u) { return 0.9 * Perc(u, 0.0005, 0.02); });  // the crack
  Svf lp;
  lp.Set(160, 0.7);
  Wander roll(c.Random(), 6);
  const long start = Clip::Index(0.08), n = Clip::Index(len - 0.15);
  for (long i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / kRate;
    const double rumble = 0.5 + 0.5 * roll.Next();
    // The large factor makes up for the 160 Hz low-pass, which removes most of the noise's energy.
    c.Add(start + i, 14.0 * lp.Low(c.Random().Bipolar()) * rumble * Perc(u, 0.05, 1.8) * Ramp((len - 0.15 - u) / 0.5));
  }
  Noise(c, 2.0, 2.0, 30, 120, [](double u) { return 5.0 * Perc(u, 0.3, 0.6); });  // a second, distant roll
}

void Pour(Clip& c, const P&) {
  // Water into a glass: the splashing stream, with a resonance rising as it fills.
  const double len = c.Seconds();
  const double d = len - 0.3;
  Noise(c, 0.05, d, 800, 6000, [d](double u) { return 0.25 * Ramp(u / 0.15) * Ramp((d - u) / 0.2); });
  NoiseBand(
      c, 0.05, d, 8.0, [d](double u) { return 350.0 + 1100.0 * u / d; },
      [d](double u) { return 0.9 * Ramp(u / 0.15) * Ramp((d - u) / 0.2); });
  for (int i = 0; i < static_cast<int>(len * 12); ++i) {
    const double t = c.R(0.1, d);
    // A drop's pitch depends on when it falls, from about 300 to 1200 Hz, so the drops rise along
    // with the glass's resonance.
    const double f = 300 + 900 * t / d;
    Tone(c, t, 0.04, Wave::Sine, f, f * 1.6, [](double u) { return 0.2 * FastSin(0.5 * u / 0.04); });
  }
}

void Bubbles(Clip& c, const P& p) {
  const double len = c.Seconds();
  // Falls back to 15 bubbles a second when p.a isn't positive. Flush passes its own P here, so p.a
  // sets its bubble rate too.
  const double rate = p.a > 0 ? p.a : 15;
  for (int i = 0; i < static_cast<int>(len * rate); ++i) {
    const double t = c.R(0.02, len - 0.15), f = c.R(400, 1400), d = c.R(0.03, 0.07);
    Tone(c, t, d, Wave::Sine, f, f * c.R(1.5, 2.5), [d](double u) { return FastSin(0.5 * u / d) * std::exp(-u / d); });
  }
}

void Flush(Clip& c, const P& p) {
  const double len = c.Seconds();
  Ping(c, 0.03, 700, 0.04, 0.6, 0.7);  // the lever
  NoiseBand(
      c, 0.1, 2.5, 1.0, [](double u) { return 500.0 + 600.0 * FastSin(0.5 * u / 2.5); },
      [](double u) { return 1.1 * std::sin(kPi * std::min(1.0, u / 2.5)) * (0.8 + 0.2 * FastSin(3 * u)); });
  Bubbles(c, p);
  // The refill hiss enters at 2.2 s, while the swirl still runs until 2.6 s, so there is no
  // silence between them.
  Noise(c, 2.2, len - 2.3, 2500, 9000,
        [d = len - 2.3](double u) { return 0.25 * Ramp(u / 0.3) * Ramp((d - u) / 0.8); });
}

void Typing(Clip& c, const P&) {
  const double len = c.Seconds();
  int n = 0;
  for (double t = 0.02; t < len - 0.2; t += c.R(0.07, 0.2), ++n) {
    // Every sixth key is a space bar, with a lower and longer sound.
    const bool space = n % 6 == 5;
    Ping(c, t, space ? c.R(300, 400) : c.R(1800, 3200), space ? 0.02 : 0.008, space ? 0.6 : 0.45, 0.6);
    Noise(c, t + 0.015, 0.02, 1500, 7000, [](double u) { return 0.2 * Perc(u, 0.0005, 0.004); });  // key bottoming out
  }
}

void Knock(Clip& c, const P&) {
  // Knock-knock-knock on a wooden door, a pause, and again.
  for (double group : {0.02, 1.1})
    for (int k = 0; k < 3; ++k) {
      const double t = group + k * 0.2;
      Ping(c, t, 190, 0.05, 0.9, 0.5);
      Ping(c, t, 430, 0.025, 0.4, 0.0);
      Noise(c, t, 0.01, 1000, 5000, [](double u) { return 0.4 * (1.0 - u / 0.01); });
    }
  Reverb(c, 0.1);
}

void Coins(Clip& c, const P&) {
  // Coins poured onto a table: many bright inharmonic rings, thinning out.
  const double len = c.Seconds();
  for (int i = 0; i < 90; ++i) {
    // The power crowds the coins towards the start: a draw of 0.5 becomes 0.33, which in a 3 s
    // clip lands at about 0.75 s.
    const double t = 0.02 + (len - 0.8) * std::pow(c.Random().Uniform(), 1.6);
    const double f = c.R(2500, 5000), a = c.R(0.1, 0.3);
    Ping(c, t, f, c.R(0.05, 0.15), a, 0.3);
    Ping(c, t, f * 2.76, 0.05, a * 0.4, 0.0);
  }
}

void Glass(Clip& c, const P&) {
  const double len = c.Seconds();
  Noise(c, 0.02, 0.3, 400, 12000, [](double u) { return Perc(u, 0.0005, 0.05); });  // the blow
  for (int i = 0; i < 160; ++i) {                                                   // shards raining down
    // Squaring thins the shards faster than the coins: half of them fall in the first quarter of
    // the span.
    const double t = 0.03 + (len - 0.6) * std::pow(c.Random().Uniform(), 2.0);
    const double f = c.R(3000, 9000);
    Ping(c, t, f, c.R(0.02, 0.1), c.R(0.05, 0.25), 0.4);
    Ping(c, t, f * 1.73, 0.03, 0.06, 0.0);
  }
}

}  // namespace clipgen

}  // namespace qz4
