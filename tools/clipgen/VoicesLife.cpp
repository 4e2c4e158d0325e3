/*
 * Renders animal and human sounds by placing short pieces along a clip. Typically a time cursor
 * walks towards the clip's end; each stop layers voiced syllables, noise or pings from the
 * synthesis kit and moves the cursor on. Loops stop a margin before the end to give the last sound
 * room, and samples past the end are dropped. Random pitch, timing and noise share the clip's one
 * random stream, so adding or reordering a draw alters what follows. Where there is a room, Reverb
 * comes last, because it works on the finished mix.
 */
#include <algorithm>

#include "Voices.h"

namespace qz4 {

namespace clipgen {

void Bark(Clip& c, const P& p) {
  // "Woof": a noisy onset, a short falling voiced burst; barks come in twos and threes.
  const double len = c.Seconds();
  double t = 0.03;
  while (t < len - 0.4) {
    // Truncation turns this range into 1, 2 or 3 barks, about equally often.
    const int group = static_cast<int>(c.R(1, 3.99));
    for (int k = 0; k < group && t < len - 0.3; ++k) {
      const double f = p.a * c.R(0.92, 1.08);
      const double d = c.R(0.12, 0.2);
      Noise(c, t, 0.03, 300, 4000, [](double u) { return 0.5 * Perc(u, 0.002, 0.01); });
      // p.a sets the pitch and p.b scales the formants; a positive p.c lifts the peak from 1.1 to
      // 1.5 times the starting pitch.
      Sing(c, t,
           {.dur = d,
            .f0Start = f,
            .f0Peak = p.c > 0 ? f * 1.5 : f * 1.1,
            .f0End = f * 0.6,
            .peakAt = 0.25,
            .from = kVowelA,
            .to = kVowelU,
            .formantScale = p.b,
            .breath = 0.4,
            .rough = 0.55,
            .attack = 0.006,
            .release = 0.05});
      t += d + c.R(0.08, 0.16);
    }
    t += c.R(0.3, 0.7);
  }
}

void Pant(Clip& c, const P& p) {
  // Quick breaths out and in through an open mouth.
  const double len = c.Seconds();
  const double rate = p.a > 0 ? p.a : 5.0;
  for (double t = 0.02; t < len - 0.2; t += 1.0 / rate) {
    // Each step adds 1 to t * rate, so breaths alternate: at rate 5 the values 0.1, 1.1 and 2.1
    // mean out, in, out. The 0.02 s start keeps them clear of whole numbers, where rounding could
    // repeat a direction.
    const bool out = std::fmod(t * rate, 2.0) < 1.0;
    const double d = 0.7 / rate;
    const double centre = out ? 1100 : 1700;
    // The envelope is half a sine turn: its phase runs from 0 to 0.5, so the level starts and ends
    // at zero and peaks midway. Other sounds below use the same arch.
    NoiseBand(
        c, t, d, 2.5, [=](double) { return centre; },
        [=](double u) { return (out ? 1.0 : 0.6) * FastSin(0.5 * u / d); });
    if (out)
      Sing(c, t,
           {.dur = d,
            .f0Start = 380,
            .f0End = 340,
            .from = kVowelA,
            .to = kVowelE,
            .formantScale = 1.2,
            .breath = 0.9,
            .attack = 0.01,
            .release = d * 0.5,
            .amp = 0.4});
  }
}

void Howl(Clip& c, const P& p) {
  const double len = c.Seconds();
  double t = 0.05;
  while (t < len - 1.5) {
    // t is below len - 1.5 here, so even a shortened howl lasts over 1.4 s and holds its 0.25 s
    // attack and 0.6 s release.
    const double d = std::min(len - t - 0.1, c.R(2.2, 3.0));
    const double f = p.a * c.R(0.95, 1.05);
    Sing(c, t,
         {.dur = d,
          .f0Start = f * 0.7,
          .f0Peak = f * 1.25,
          .f0End = f * 0.85,
          .peakAt = 0.35,
          .from = kVowelO,
          .to = kVowelU,
          .formantScale = 1.1,
          .breath = 0.12,
          .vibRate = 5,
          .vibDepth = 0.012,
          .attack = 0.25,
          .release = 0.6});
    t += d + 0.4;
  }
  Reverb(c, 0.45, 0.95);
}

void Hen(Clip& c, const P&) {
  // Buk, buk, buk... ba-gawk!
  const double len = c.Seconds();
  double t = 0.03;
  // The body runs at most once: clucking lasts until t is at least len - 1.1, and the 0.9 s added
  // after the squawk then passes len - 1.0.
  while (t < len - 1.0) {
    // Clucks until the squawk just fits before the end.
    for (int k = 0; k < static_cast<int>(c.R(3, 6)) || t < len - 1.1; ++k) {
      // The cluck count is redrawn on each test, but the time condition keeps the loop going until
      // 1.1 s before the end. With this break the squawk starts by len - 0.64 at the latest (len -
      // 0.9 plus a 0.26 s step) and needs 0.13 + 0.45 = 0.58 s, so it fits.
      if (t > len - 0.9) break;
      const double f = c.R(380, 450);
      Sing(c, t,
           {.dur = 0.09,
            .f0Start = f,
            .f0End = f * 0.85,
            .from = kVowelU,
            .to = kVowelA,
            .formantScale = 1.5,
            .breath = 0.3,
            .rough = 0.4,
            .attack = 0.005,
            .release = 0.04});
      t += c.R(0.16, 0.26);
    }
    Sing(c, t,
         {.dur = 0.1,
          .f0Start = 500,
          .f0End = 460,
          .from = kVowelO,
          .to = kVowelA,
          .formantScale = 1.5,
          .breath = 0.3,
          .rough = 0.4,
          .attack = 0.005,
          .release = 0.03});
    Sing(c, t + 0.13,
         {.dur = 0.45,
          .f0Start = 700,
          .f0Peak = 900,
          .f0End = 650,
          .peakAt = 0.3,
          .from = kVowelA,
          .to = kVowelO,
          .formantScale = 1.5,
          .breath = 0.25,
          .rough = 0.6,
          .attack = 0.01,
          .release = 0.1});
    t += 0.9;
  }
}

void Birds(Clip& c, const P& p) {
  // Several songbirds: fast chirps and trills high up.
  const double len = c.Seconds();
  // p.a counts the birds, at least one. Each walks the whole clip from its own random start, so
  // their songs overlap.
  const int birds = std::max(1, static_cast<int>(p.a));
  for (int b = 0; b < birds; ++b) {
    const double base = c.R(2500, 4500);
    for (double t = c.R(0.0, 0.6); t < len - 0.3; t += c.R(0.5, 1.2)) {
      // Two to six notes. A phrase does not check for the clip's end; Add drops whatever runs past
      // it.
      const int notes = static_cast<int>(c.R(2, 7));
      for (int k = 0; k < notes; ++k) {
        const double f0 = base * c.R(0.85, 1.15), d = c.R(0.04, 0.09);
        Tone(c, t, d, Wave::Sine, f0, f0 * c.R(0.6, 1.6), [d](double u) { return 0.5 * FastSin(0.5 * u / d); });
        t += d + 0.025;
      }
    }
  }
  Reverb(c, 0.2);
}

void Moo(Clip& c, const P&) {
  // One syllable spans the clip, which must be longer than 0.2 s. The formant scale of 0.75 lowers
  // the opening f1 from 330 to about 248 Hz, for a bigger body.
  Sing(c, 0.05,
       {.dur = c.Seconds() - 0.2,
        .f0Start = 110,
        .f0Peak = 150,
        .f0End = 95,
        .peakAt = 0.4,
        .from = kVowelU,
        .to = kVowelO,
        .formantScale = 0.75,
        .breath = 0.15,
        .rough = 0.35,
        .vibRate = 4,
        .vibDepth = 0.01,
        .attack = 0.25,
        .release = 0.5});
}

void Squeal(Clip& c, const P& p) {
  const double len = c.Seconds();
  double t = 0.03;
  while (t < len - 0.4) {
    // p.a shortens squeals and pauses alike: at 0 they last 0.3 to 0.8 s with gaps of 0.05 to 0.25
    // s, at 1 only 0.18 to 0.48 s with gaps of 0.02 to 0.1 s.
    const double d = c.R(0.3, 0.8) * (1.0 - 0.4 * p.a);
    const double f = c.R(850, 1200);
    Sing(c, t,
         {.dur = d,
          .f0Start = f * 0.8,
          .f0Peak = f * 1.3,
          .f0End = f,
          .peakAt = 0.3,
          .from = kVowelE,
          .to = kVowelI,
          .formantScale = 1.6,
          .breath = 0.25,
          .rough = 0.8,
          .attack = 0.01,
          .release = 0.06});
    t += d + c.R(0.05, 0.25) * (1.0 - 0.6 * p.a);
  }
}

void Oink(Clip& c, const P&) {
  const double len = c.Seconds();
  double t = 0.03;
  while (t < len - 0.3) {
    const double d = c.R(0.12, 0.22);
    Sing(c, t,
         {.dur = d,
          .f0Start = 160,
          .f0Peak = 190,
          .f0End = 130,
          .peakAt = 0.3,
          .from = kVowelU,
          .to = kVowelO,
          .formantScale = 1.1,
          .breath = 0.45,
          .rough = 0.9,
          .attack = 0.01,
          .release = 0.05});
    t += d + c.R(0.1, 0.35);
  }
}

void Caw(Clip& c, const P&) {
  // Crows passing over an awkward silence: caw, caw, caw.
  for (int k = 0; k < 3; ++k) {
    // Calls start at 0.05, 0.65 and 1.25 s whatever the clip's length, so all three need about 1.6
    // s.
    const double t = 0.05 + k * 0.6;
    Sing(c, t,
         {.dur = 0.32,
          .f0Start = 420,
          .f0Peak = 460,
          .f0End = 360,
          .peakAt = 0.2,
          .from = kVowelA,
          .to = kVowelA,
          .formantScale = 1.3,
          .breath = 0.35,
          .rough = 0.9,
          .attack = 0.01,
          .release = 0.08});
  }
  Reverb(c, 0.35, 0.9);
}

void Crickets(Clip& c, const P&) {
  // Chirps of a pulsed high tone: the sound of nobody laughing.
  const double len = c.Seconds();
  // Each chirp is four 25 ms pulses spaced 35 ms apart, 0.13 s in all. No random number is drawn,
  // so the seed has no effect on this sound.
  for (double t = 0.1; t < len - 0.3; t += 0.55) {
    for (int k = 0; k < 4; ++k)
      Tone(c, t + k * 0.035, 0.025, Wave::Sine, 4400, 4300, [](double u) { return 0.5 * FastSin(0.5 * u / 0.025); });
  }
  Reverb(c, 0.3);
}

void Cry(Clip& c, const P& p) {
  const double len = c.Seconds();
  double t = 0.05;
  while (t < len - 0.5) {
    // p.d is the chance of sobs in each round; at 0 no number is drawn here and only the long
    // wails are sung.
    if (p.d > 0 && c.Random().Uniform() < p.d) {  // sobbing: short broken breaths
      for (int k = 0; k < 3 && t < len - 0.3; ++k) {
        Sing(c, t,
             {.dur = 0.14,
              .f0Start = p.a * 1.1,
              .f0End = p.a * 0.9,
              .from = kVowelU,
              .to = kVowelE,
              .formantScale = p.b,
              .breath = 0.5,
              .rough = p.c,
              .attack = 0.01,
              .release = 0.05,
              .amp = 0.7});
        t += 0.2;
      }
    } else {
      const double d = std::min(len - t - 0.1, c.R(0.9, 1.5));
      Sing(c, t,
           {.dur = d,
            .f0Start = p.a * 0.85,
            .f0Peak = p.a * 1.25,
            .f0End = p.a * 0.8,
            .peakAt = 0.3,
            .from = kVowelU,
            .to = kVowelE,
            .formantScale = p.b,
            .breath = 0.2,
            .rough = p.c,
            .vibRate = 6.5,
            .vibDepth = 0.025,
            .attack = 0.06,
            .release = 0.2});
      t += d;
    }
    // The gasp's band rises from 1500 to 3000 Hz. It starts 0.05 s after t, and the 0.1 s added to
    // the cursor leaves another 0.05 s of quiet before the next cry.
    const double in = c.R(0.2, 0.35);  // gasping in
    NoiseBand(
        c, t + 0.05, in, 3.0, [=](double u) { return 1500.0 + 1500.0 * u / in; },
        [=](double u) { return 0.3 * FastSin(0.5 * u / in); });
    t += in + 0.1;
  }
}

void Yell(Clip& c, const P& p) {
  Sing(c, 0.05,
       {.dur = c.Seconds() - 0.15,
        .f0Start = p.a * 0.85,
        .f0Peak = p.a * 1.2,
        .f0End = p.a * 0.9,
        .peakAt = 0.3,
        .from = kVowelA,
        .to = kVowelA,
        .formantScale = p.b,
        .breath = 0.2,
        .rough = 0.35,
        .vibRate = 6,
        .vibDepth = 0.02,
        .attack = 0.05,
        .release = 0.25});
}

void AhOh(Clip& c, const P&) {
  Sing(c, 0.05,
       {.dur = 0.3,
        .f0Start = 260,
        .f0End = 290,
        .from = kVowelA,
        .to = kVowelA,
        .breath = 0.15,
        .attack = 0.03,
        .release = 0.05});
  // Follows the first syllable, which ends at 0.35 s, after a short gap and runs to 1.02 s. That
  // one rises and this one falls; with f0Peak left at 0 both are straight glides.
  Sing(c, 0.42,
       {.dur = 0.6,
        .f0Start = 230,
        .f0End = 175,
        .from = kVowelO,
        .to = kVowelU,
        .breath = 0.15,
        .attack = 0.03,
        .release = 0.2});
}

void Hmph(Clip& c, const P&) {
  Ping(c, 0.03, 2200, 0.01, 0.4, 0.6);  // a "tsk" of the tongue
  Sing(c, 0.2,
       {.dur = 0.5,
        .f0Start = 150,
        .f0Peak = 165,
        .f0End = 105,
        .peakAt = 0.2,
        .from = kVowelU,
        .to = kVowelU,
        .formantScale = 0.8,
        .breath = 0.3,
        .rough = 0.2,
        .attack = 0.02,
        .release = 0.15});
  // Starts 0.05 s before the voice ends at 0.7 s, so the puff grows out of its release.
  Noise(c, 0.65, 0.35, 300, 3000, [](double u) { return 0.35 * Perc(u, 0.01, 0.08); });  // the puff of air
}

void Burp(Clip& c, const P&) {
  // Full roughness lets the pitch stray by up to 9.2 % and the level drop to as little as half.
  Sing(c, 0.03,
       {.dur = c.Seconds() - 0.15,
        .f0Start = 85,
        .f0Peak = 95,
        .f0End = 65,
        .peakAt = 0.2,
        .from = kVowelA,
        .to = kVowelO,
        .formantScale = 0.85,
        .breath = 0.2,
        .rough = 1.0,
        .attack = 0.02,
        .release = 0.2});
}

void Snore(Clip& c, const P&) {
  const double len = c.Seconds();
  // Only whole cycles are placed: 1.3 s in, 0.1 s of pause and 1.2 s out. A clip under 2.65 s
  // stays silent.
  for (double t = 0.05; t + 2.6 <= len; t += 2.7) {  // one breath in and out takes 2.6 s
    // In: a rattling soft palate; out: a long breath.
    const long start = Clip::Index(t), n = Clip::Index(1.3);
    Svf bp;
    bp.Set(450, 2);
    // The noise swings between silence and full level 28 times a second under one arch of 1.3 s;
    // the low voice below covers the same span.
    for (long i = 0; i < n; ++i) {
      const double u = static_cast<double>(i) / kRate;
      const double flutter = 0.5 + 0.5 * FastSin(28 * u);
      c.Add(start + i, bp.Band(c.Random().Bipolar()) * flutter * FastSin(0.5 * u / 1.3) * 1.4);
    }
    Sing(c, t,
         {.dur = 1.3,
          .f0Start = 60,
          .f0End = 70,
          .from = kVowelO,
          .to = kVowelO,
          .formantScale = 0.8,
          .breath = 0.6,
          .rough = 1.0,
          .attack = 0.4,
          .release = 0.4,
          .amp = 0.5});
    Noise(c, t + 1.4, 1.2, 200, 1500, [](double u) { return 0.25 * FastSin(0.5 * u / 1.2); });
  }
}

void Shiver(Clip& c, const P&) {
  // "Brrrr": a voice shaking with cold.
  const double len = c.Seconds();
  for (double t = 0.05; t < len - 0.6; t += 1.2) {
    const double d = std::min(1.0, len - t - 0.1);
    Sing(c, t,
         {.dur = d,
          .f0Start = 190,
          .f0End = 170,
          .from = kVowelU,
          .to = kVowelU,
          .breath = 0.3,
          .rough = 0.3,
          .vibRate = 11,
          .vibDepth = 0.06,
          .attack = 0.05,
          .release = 0.15});
    // Must follow Sing, as it scales what the clip already holds, here by a 22 Hz swing between
    // 0.1 and 1.0. Shivers are 1.2 s apart and at most 1 s long, so each is scaled once.
    Shape(c, t, t + d, [](double u) { return 0.55 + 0.45 * FastSin(22 * u); });  // chattering
  }
}

void Cough(Clip& c, const P&) {
  const double times[] = {0.05, 0.5, 0.85, 1.4};
  for (double t : times) {
    // The times rise, so the first one that is too late ends the loop: a 1.5 s clip has its limit
    // at 1.15 s and gets three coughs.
    if (t > c.Seconds() - 0.35) break;
    Noise(c, t, 0.3, 250, 5000, [](double u) { return Perc(u, 0.004, 0.07); });
    Sing(c, t,
         {.dur = 0.2,
          .f0Start = 180,
          .f0End = 130,
          .from = kVowelA,
          .to = kVowelE,
          .breath = 0.8,
          .rough = 0.6,
          .attack = 0.004,
          .release = 0.1,
          .amp = 0.8});
  }
}

void Kiss(Clip& c, const P& p) {
  // A lip smack (a short bright pop) and, for a blown kiss, a soft "mwah".
  const double len = c.Seconds();
  // A positive p.a is the pitch of one blown kiss, its pop just ahead of the voice; otherwise
  // smacks repeat every 0.2 to 0.4 s.
  if (p.a > 0) {
    Ping(c, 0.05, 2400, 0.006, 0.9, 1.0);
    Sing(c, 0.09,
         {.dur = std::min(0.6, len - 0.2),
          .f0Start = p.a,
          .f0Peak = p.a * 1.15,
          .f0End = p.a * 0.8,
          .peakAt = 0.3,
          .from = kVowelU,
          .to = kVowelA,
          .formantScale = p.b,
          .breath = 0.5,
          .attack = 0.02,
          .release = 0.25,
          .amp = 0.6});
  } else {
    for (double t = 0.05; t < len - 0.2; t += c.R(0.2, 0.4)) {
      Ping(c, t, c.R(1800, 2800), 0.007, 0.9, 1.0);
      Noise(c, t, 0.05, 1500, 6000, [](double u) { return 0.3 * Perc(u, 0.001, 0.01); });
    }
  }
}

void Wow(Clip& c, const P&) {
  // An audience going "ooh" in envy: many voices rising and falling together.
  for (int i = 0; i < 10; ++i) {
    const double f = c.R(160, 330);
    // Starts differ by up to 0.15 s, and each voice is 0.3 s shorter than the clip, so the latest
    // still ends 0.15 s early. Pitches above 240 Hz get higher formants, as from smaller speakers.
    Sing(c, c.R(0.0, 0.15),
         {.dur = c.Seconds() - 0.3,
          .f0Start = f * 0.9,
          .f0Peak = f * 1.3,
          .f0End = f * 0.85,
          .peakAt = 0.45,
          .from = kVowelU,
          .to = kVowelO,
          .formantScale = f > 240 ? 1.15 : 1.0,
          .breath = 0.3,
          .vibRate = 5,
          .vibDepth = 0.01,
          .attack = 0.2,
          .release = 0.5,
          .amp = 0.3});
  }
  Reverb(c, 0.15);
}

void Sneeze(Clip& c, const P&) {
  double t = 0.05;
  const double f[] = {300, 340, 390};
  for (double f0 : f) {
    Sing(c, t,
         {.dur = 0.22,
          .f0Start = f0,
          .f0End = f0 * 1.1,
          .from = kVowelA,
          .to = kVowelA,
          .breath = 0.5,
          .attack = 0.05,
          .release = 0.05,
          .amp = 0.6});
    t += 0.35;
  }
  // The three breaths leave t at 1.1 s, so noise and voice burst out together at 1.2 s; the clip
  // needs 1.7 s to hold it all.
  Noise(c, t + 0.1, 0.5, 1500, 9000, [](double u) { return Perc(u, 0.005, 0.12); });  // "choo"
  Sing(c, t + 0.1,
       {.dur = 0.35,
        .f0Start = 420,
        .f0End = 260,
        .from = kVowelI,
        .to = kVowelU,
        .breath = 0.7,
        .attack = 0.005,
        .release = 0.15,
        .amp = 0.8});
}

void Fart(Clip& c, const P&) {
  const long n = Clip::Index(c.Seconds() - 0.1);
  Osc o;
  Svf lp;
  lp.Set(700, 1.5);
  Wander w(c.Random(), 12);
  const double len = static_cast<double>(n) / kRate;
  for (long i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / kRate;
    // The pitch wanders by up to 30 % around a base that sinks from 95 Hz to about 67 Hz.
    const double f = 95 * (1.0 + 0.3 * w.Next()) * (1.0 - 0.3 * u / len);
    const double env = Ramp(u / 0.03) * Ramp((len - u) / 0.15) * (0.7 + 0.3 * FastSin(7 * u));
    c.Add(i + Clip::Index(0.03), lp.Low(o.Next(Wave::Pulse25, f) + 0.3 * c.Random().Bipolar()) * env);
  }
}

void Sultry(Clip& c, const P&) {
  // Breathy female "ah~" sighs gliding down.
  const double len = c.Seconds();
  // Each sigh fills 0.95 s of its 1.1 s step, which leaves a short pause before the next.
  for (double t = 0.05; t < len - 0.8; t += 1.1) {
    const double f = c.R(330, 420);
    Sing(c, t,
         {.dur = 0.95,
          .f0Start = f * 1.2,
          .f0End = f * 0.8,
          .from = kVowelA,
          .to = kVowelO,
          .formantScale = 1.18,
          .breath = 0.6,
          .vibRate = 5,
          .vibDepth = 0.02,
          .attack = 0.15,
          .release = 0.35});
  }
  Reverb(c, 0.3);
}

void Punch(Clip& c, const P&) {
  // Rises in pitch and level and stops at 0.095 s, just before the thump and the slap land
  // together at 0.1 s.
  NoiseBand(
      c, 0.005, 0.09, 1.5, [](double u) { return 600.0 + 2000.0 * u / 0.09; },
      [](double u) { return 0.4 * u / 0.09; });  // the swing
  Tone(c, 0.1, 0.34, Wave::Sine, 140, 45, [](double u) { return Perc(u, 0.001, 0.07); });
  Noise(c, 0.1, 0.1, 200, 5000, [](double u) { return 0.8 * Perc(u, 0.0005, 0.015); });
}

void Whip(Clip& c, const P&) {
  // Sweeps tenfold from 400 to 4000 Hz at an even musical rate, passing 1265 Hz halfway, and is
  // loudest at 0.32 s, where the crack takes over.
  NoiseBand(
      c, 0.02, 0.3, 2.0, [](double u) { return 400.0 * std::pow(10.0, u / 0.3); },
      [](double u) { return 0.5 * (u / 0.3); });
  Noise(c, 0.32, 0.15, 1500, 0, [](double u) { return 1.2 * Perc(u, 0.0002, 0.012); });  // the crack
  Ping(c, 0.32, 3000, 0.01, 0.4, 0.8);
  Reverb(c, 0.2);
}

void Brush(Clip& c, const P&) {
  // Scrubbing strokes back and forth, a rinse and a spit at the end.
  const double len = c.Seconds();
  // Keeps the last 0.8 s for the spit, so the clip must be longer than that.
  const double scrub = len - 0.8;
  // Each arch of the level lasts 1 / 4.2 s, about 0.24 s, the time of one full swing of the band
  // between 2300 and 4700 Hz. The ramp fades out the last stroke over 0.1 s.
  NoiseBand(
      c, 0.02, scrub, 1.2, [](double u) { return 3500.0 + 1200.0 * FastSin(4.2 * u); },
      [scrub](double u) { return std::fabs(FastSin(0.5 * 4.2 * u)) * Ramp((scrub - u) / 0.1); });
  Noise(c, len - 0.6, 0.4, 400, 4000, [](double u) { return 0.6 * Perc(u, 0.01, 0.08); });
}

}  // namespace clipgen

}  // namespace qz4
