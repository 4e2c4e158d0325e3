/*
 * Builds crowd, comic and mood sounds by mixing sung voices, tones, noise and notes into a
 * caller's Clip. Recipes take their settings from the generic fields of P, whose meaning changes
 * from one function to the next, and place events in seconds from the clip's start, often fitted
 * to c.Seconds(). Applause and Rooster are building blocks with explicit times and levels, called
 * by the crowd, song and march recipes. Where Reverb is used it comes last, so that it covers the
 * layers already mixed in.
 */
#include <algorithm>

#include "Music.h"
#include "Voices.h"

namespace qz4 {

namespace clipgen {

// Lays claps from t0 towards t1, stepping by random gaps that shorten as density and the crowd's
// level rise. A span of 0.05 s or less gives no claps, so the division by a zero len is never
// reached.
void Applause(Clip& c, double t0, double t1, double density, double amp) {
  // Many hands: each clap a short band of noise, at its own pitch and strength.
  // The crowd builds up quickly and thins out over the last third.
  const double len = t1 - t0;
  double t = t0;
  while (t < t1 - 0.05) {
    const double centre = c.R(700, 2600), decay = c.R(0.004, 0.011), a = amp * c.R(0.4, 1.0);
    NoiseBand(
        c, t, decay * 6, 1.6, [=](double) { return centre; }, [=](double u) { return a * Perc(u, 0.0007, decay); });
    const double x = (t - t0) / len;
    // The level builds over the first 8% of the span and starts to fall at 60%. With density 40, a
    // level of 1 gives 40 claps a second and a level of 0 gives 6; the floor of 1 bounds the gap
    // when density is tiny.
    const double level = Ramp(x / 0.08) * (x > 0.6 ? Ramp((1.0 - x) / 0.4) : 1.0);
    const double rate = std::max(1.0, density * (0.15 + 0.85 * level));
    // Exponential gaps make the claps independent instead of rhythmic. The 0.999 keeps the
    // logarithm's argument above zero, which caps a gap at about 6.9 / rate seconds.
    t += -std::log(1.0 - c.Random().Uniform() * 0.999) / rate;
  }
}

void Crowd(Clip& c, const P& p) {
  const double len = c.Seconds();
  if (p.a > 0) Applause(c, 0.02, len, p.a, 1.0);
  auto voices = [&](double perSecond, bool scream) {
    const int n = static_cast<int>(perSecond * len);
    for (int i = 0; i < n; ++i) {
      const double start = c.R(0.0, len * 0.7);
      const double f = scream ? c.R(650, 1000) : c.R(170, 380);
      const bool yeah = c.Random().Uniform() < 0.5;
      Sing(c, start,
           {.dur = c.R(0.6, scream ? 1.2 : 1.8),
            .f0Start = f * 0.85,
            .f0Peak = f * 1.2,
            .f0End = f * 0.8,
            .peakAt = 0.35,
            .from = scream ? kVowelI : (yeah ? kVowelE : kVowelU),
            .to = scream ? kVowelA : (yeah ? kVowelA : kVowelO),
            .formantScale = f > 250 ? 1.15 : 1.0,
            .breath = scream ? 0.3 : 0.35,
            .rough = scream ? 0.3 : 0.1,
            .vibRate = 5.5,
            .vibDepth = 0.015,
            .attack = 0.08,
            .release = 0.25,
            .amp = scream ? 0.28 : 0.22});
    }
  };
  voices(p.b, false);
  voices(p.c, true);
  for (int i = 0; i < static_cast<int>(p.d); ++i) {  // two-note whistles
    const double t = c.R(0.2, len * 0.6);
    Tone(c, t, 0.25, Wave::Sine, 1800, 3000, [](double u) { return 0.35 * Ramp(u / 0.03) * Ramp((0.25 - u) / 0.05); });
    Tone(c, t + 0.35, 0.55, Wave::Sine, 2900, 1900,
         [](double u) { return 0.35 * Ramp(u / 0.03) * Ramp((0.55 - u) / 0.1); });
  }
  Reverb(c, 0.12);
}

// p.a is the pitch, p.b the number of people, p.c the formant scale and p.d the style: 1 is slow,
// 2 is quick, other values lie between. People are laid down one after another, each with a
// separate t that runs through bouts and breaths.
void Laugh(Clip& c, const P& p) {
  const double len = c.Seconds();
  const int people = std::max(1, static_cast<int>(p.b));
  const int style = static_cast<int>(p.d);
  for (int who = 0; who < people; ++who) {
    // A lone laugher keeps the exact pitch and scale; in a group, random detuning here and random
    // starts below keep the voices from fusing.
    const double f = p.a * (people > 1 ? c.R(0.8, 1.25) : 1.0);
    const double scale = p.c * (people > 1 ? c.R(0.92, 1.08) : 1.0);
    double t = people > 1 ? c.R(0.0, 0.5) : 0.05;
    if (style == 1) {  // "mua" before the laugh proper
      Sing(c, t,
           {.dur = 0.55,
            .f0Start = f * 0.9,
            .f0Peak = f * 1.3,
            .f0End = f * 1.1,
            .peakAt = 0.6,
            .from = kVowelU,
            .to = kVowelA,
            .formantScale = scale,
            .breath = 0.2,
            .rough = 0.25,
            .attack = 0.05,
            .release = 0.08});
      t += 0.7;
    }
    // Syllables per second. The shortest step stays longer than the longest syllable, so syllables
    // don't overlap: style 1 steps by at least 0.26 s and sings for at most 0.23 s.
    const double rate = style == 2 ? 8.0 : style == 1 ? 3.4 : 5.2;
    while (t < len - 0.3) {
      const int syllables = static_cast<int>(c.R(5, 10));
      double pitch = f * c.R(1.0, 1.15);
      for (int k = 0; k < syllables && t < len - 0.2; ++k) {
        const double d = (style == 1 ? 0.2 : style == 2 ? 0.07 : 0.11) * c.R(0.85, 1.15);
        Sing(c, t,
             {.dur = d,
              .f0Start = pitch * 1.05,
              .f0End = pitch * 0.9,
              .from = style == 2 ? kVowelI : kVowelA,
              .to = style == 1 ? kVowelA : kVowelE,
              .formantScale = scale,
              .breath = 0.45,
              .rough = style == 1 ? 0.3 : 0.1,
              .attack = 0.008,
              .release = d * 0.5,
              .amp = people > 1 ? 0.6 : 1.0});
        t += (1.0 / rate) * c.R(0.9, 1.1);
        // The fall compounds within a bout and resets for the next one: eight syllables bring
        // style 1 to about 66% of its starting pitch.
        pitch *= style == 1 ? 0.95 : 0.975;
      }
      // Catching breath between bouts.
      const double in = c.R(0.2, 0.35);
      NoiseBand(
          c, t, in, 2.0, [=](double u) { return 1200.0 + 1500.0 * u / in; },
          [=](double u) { return 0.25 * FastSin(0.5 * u / in); });
      t += in + c.R(0.05, 0.3);
    }
  }
  Reverb(c, style == 1 ? 0.35 : 0.08);
}

// Applause at half strength overlays the song from p.b seconds to the clip's end, if p.a is
// positive.
void Music(Clip& c, const P& p) {
  PlaySong(c, 0.0, p.text);
  if (p.a > 0) Applause(c, p.b, c.Seconds(), p.a, 0.5);
}

// The four notes and their gaps last 1.44 s. ChickenMarch relies on this: its first crow ends at
// 1.49 s, before the song enters at 1.6.
void Rooster(Clip& c, double t, double amp) {
  // Cock-a-doodle-doo: two short notes, a held one, and a long falling one.
  const double f[][3] = {{520, 600, 560}, {600, 720, 690}, {680, 800, 760}, {700, 860, 600}};
  const double durs[] = {0.14, 0.16, 0.3, 0.75};
  for (int i = 0; i < 4; ++i) {
    Sing(c, t,
         {.dur = durs[i],
          .f0Start = f[i][0],
          .f0Peak = f[i][1],
          .f0End = f[i][2],
          .peakAt = 0.3,
          .from = i == 3 ? kVowelA : kVowelO,
          .to = i == 3 ? kVowelU : kVowelA,
          .formantScale = 1.5,
          .breath = 0.15,
          .rough = 0.45,
          .vibRate = 9,
          .vibDepth = 0.02,
          .attack = 0.01,
          .release = 0.06,
          .amp = amp});
    t += durs[i] + 0.03;
  }
}

void ChickenMarch(Clip& c, const P& p) {
  Rooster(c, 0.05, 1.0);
  PlaySong(c, 1.6, p.text);
  Rooster(c, c.Seconds() - 1.7, 0.9);
}

void Sweet(Clip& c, const P&) {
  Kiss(c, {.a = 330, .b = 1.2});
  // Notes step by 7, wrapped to a range of 12, and shift up by 2 after four bells: i = 5 gives 84
  // + 11 + 2 = 97.
  for (int i = 0; i < 10; ++i)
    PlayNote(c, Instr::Bell, 0.55 + 0.06 * i, 0.1, NoteFrequency(84 + (i * 7) % 12 + 2 * (i / 4)), 0.25);
}

void Magic(Clip& c, const P&) {
  const double len = c.Seconds();
  PlaySong(c, 0.0, "bpm=70; pad@0.5: D4+A4+F5:4 Bb3+F4+D5:4 G3+D4+Bb4:4 A3+E4+C#5:4");
  for (double t = 0.1; t < len - 1.5;) {  // glittering arpeggios
    const int root = 74 + static_cast<int>(c.R(0, 6));
    for (int k = 0; k < 6; ++k) PlayNote(c, Instr::Bell, t + 0.07 * k, 0.12, NoteFrequency(root + (k * 5) % 14), 0.18);
    t += c.R(0.7, 1.3);
  }
  for (int i = 0; i < 30; ++i) Ping(c, c.R(0.2, len - 1.0), c.R(3500, 7000), c.R(0.08, 0.3), 0.05, 0);
  Reverb(c, 0.4, 0.95);
}

void Chat(Clip& c, const P&) {
  // A knock-like "dong-dong" message tone, twice.
  for (double t : {0.02, 0.6}) {
    PlayNote(c, Instr::Marimba, t, 0.1, NoteFrequency(76), 0.9);
    PlayNote(c, Instr::Marimba, t + 0.13, 0.2, NoteFrequency(83), 0.9);
    Hit(c, 'W', t, 0.3);
  }
}

// With p.a at zero, springs play and the whistle gets the last 45% of the clip; otherwise the
// whistle starts at 0.05 s.
void Boings(Clip& c, const P& p) {
  const double len = c.Seconds();
  if (p.a == 0) {
    for (double t = 0.02; t < len - 0.6; t += 0.55) {
      const double f = c.R(160, 260);
      const long start = Clip::Index(t), n = Clip::Index(0.5);
      Osc o;
      for (long i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / kRate;
        const double wobble = 1.0 + 0.35 * FastSin(11 * u) * std::exp(-u / 0.2);
        c.Add(start + i, o.Next(Wave::Triangle, f * wobble * (1.0 + u)) * Perc(u, 0.003, 0.15));
      }
    }
  }
  // Slide whistle: up, then back down.
  const double t0 = p.a == 0 ? len * 0.55 : 0.05;
  // Two equal glides that leave 0.1 s at the end: a 4 s clip with springs gets 0.85 s each.
  // Neither fades at the join, so they meet at 1800 Hz as one whistle.
  const double half = (len - t0 - 0.1) / 2;
  Tone(c, t0, half, Wave::Sine, 500, 1800,
       [=](double u) { return 0.7 * Ramp(u / 0.05) * (1.0 + 0.05 * FastSin(6 * u)); });
  Tone(c, t0 + half, half, Wave::Sine, 1800, 450, [=](double u) { return 0.7 * Ramp((half - u) / 0.08); });
}

void ClownHorn(Clip& c, const P&) {
  for (double t : {0.02, 0.35, 1.0}) {
    const double d = t < 0.9 ? 0.22 : 0.45;
    Sing(c, t,
         {.dur = d,
          .f0Start = 380,
          .f0Peak = 420,
          .f0End = 330,
          .peakAt = 0.2,
          .from = kVowelA,
          .to = kVowelO,
          .formantScale = 1.4,
          .breath = 0.1,
          .rough = 0.6,
          .attack = 0.01,
          .release = 0.05});
  }
  Hit(c, 'C', 1.6, 0.5);
}

void Squeaks(Clip& c, const P&) {
  // A squeezed rubber doll: short squeaks bending up and down, in a comic rhythm.
  const double times[] = {0.02, 0.3, 0.45, 0.9, 1.05, 1.2, 1.7};
  for (double t : times) {
    if (t > c.Seconds() - 0.3) break;
    const double f = c.R(900, 1500), d = c.R(0.12, 0.22);
    const long start = Clip::Index(t), n = Clip::Index(d);
    Osc o;
    for (long i = 0; i < n; ++i) {
      const double u = static_cast<double>(i) / kRate;
      // The same arc drives pitch and loudness, so a squeak is highest where it is loudest.
      const double bend = 1.0 + 0.5 * FastSin(0.5 * u / d);
      c.Add(start + i, (o.Next(Wave::Triangle, f * bend) + 0.2 * c.Random().Bipolar()) * FastSin(0.5 * u / d));
    }
  }
}

void Slip(Clip& c, const P&) {
  Tone(c, 0.02, 0.55, Wave::Sine, 1700, 280,
       [](double u) { return 0.6 * Ramp(u / 0.02) * (1.0 + 0.1 * FastSin(14 * u)); });
  Hit(c, 'B', 0.62, 1.0);  // landing
  Noise(c, 0.62, 0.25, 80, 2500, [](double u) { return 0.5 * Perc(u, 0.002, 0.06); });
  Hit(c, 'C', 0.66, 0.4);
}

void SadTrombone(Clip& c, const P& p) {
  // Wah, wah, wah, waaah: a muted brass falling by semitones, the last one wobbling.
  const double f = p.a;
  const double ratios[] = {1.0, 0.944, 0.891, 0.841};
  double t = 0.05;
  for (int i = 0; i < 4; ++i) {
    // The last note takes what is left. Three notes of 0.42 s plus gaps put t at 1.55, so a 4 s
    // clip gives it 2.25 s; the clip must exceed 1.75 s for a positive length.
    const double d = i == 3 ? c.Seconds() - t - 0.2 : 0.42;
    Sing(c, t,
         {.dur = d,
          .f0Start = f * ratios[i] * 1.02,
          .f0End = f * ratios[i] * (i == 3 ? 0.97 : 0.99),
          .from = kVowelU,
          .to = kVowelA,
          .formantScale = 0.9,
          .breath = 0.05,
          .rough = 0.15,
          .vibRate = i == 3 ? 6.0 : 0.0,
          .vibDepth = i == 3 ? 0.025 : 0.0,
          .attack = 0.04,
          .release = 0.1});
    t += d + 0.08;
  }
}

void Scratch(Clip& c, const P&) {
  // A record pushed back and forth under the needle over a plain beat.
  PlaySong(
      c, 0.0,
      "bpm=96; drums: K...h.S.K.K.h.S.|K...h.S.K.K.h.S.; bass@0.5: C2:1 R:1 C2:0.5 Eb2:0.5 R:1 | C2:1 R:1 G1:1 Bb1:1");
  std::vector<double> record(static_cast<std::size_t>(kRate));  // one second of a gritty chord
  {
    Osc a, b, d;
    Rng& r = c.Random();
    for (std::size_t i = 0; i < record.size(); ++i)
      record[i] = 0.4 * a.Next(Wave::Saw, 220) + 0.3 * b.Next(Wave::Saw, 277) + 0.3 * d.Next(Wave::Saw, 330) +
                  0.4 * r.Bipolar();
  }
  for (double t0 : {0.0, 1.25, 2.5}) {
    if (t0 > c.Seconds() - 0.6) break;
    double pos = 0.2 * kRate;
    const long start = Clip::Index(t0), n = Clip::Index(0.6);
    Svf lp;
    for (long i = 0; i < n; ++i) {
      const double u = static_cast<double>(i) / kRate;
      const double speed = 2.2 * FastSin(6.5 * u);
      // speed counts record samples per output sample, and negative values play backwards. The
      // clamp keeps pos inside the record, so the truncated index below stays valid at both ends.
      pos = std::clamp(pos + speed, 0.0, static_cast<double>(record.size() - 2));
      if ((i & 15) == 0) lp.Set(300 + 2500 * std::fabs(speed), 1.2);
      // Scaling by |speed| silences the moments when the record stops to change direction.
      c.Add(start + i, 1.2 * lp.Low(record[static_cast<std::size_t>(pos)]) * std::min(1.0, std::fabs(speed)));
    }
  }
}

// A positive p.a switches on: the tone sweeps up and swells into two bells. Otherwise it sweeps
// down and fades towards a final hit.
void Light(Clip& c, const P& p) {
  Ping(c, 0.02, 3200, 0.004, 0.8, 0.8);  // the switch
  Ping(c, 0.035, 1500, 0.006, 0.5, 0.5);
  const bool on = p.a > 0;
  Tone(c, 0.08, 0.9, Wave::Saw, on ? 90 : 900, on ? 900 : 60,
       [on](double u) { return 0.35 * (on ? Ramp(u / 0.8) : Ramp((0.9 - u) / 0.9)) * Ramp((0.9 - u) / 0.05); });
  if (on) {
    PlayNote(c, Instr::Bell, 0.9, 0.4, NoteFrequency(88), 0.5);
    PlayNote(c, Instr::Bell, 0.9, 0.4, NoteFrequency(95), 0.35);
  } else {
    Hit(c, 'K', 0.95, 0.6);
  }
}

void Hypnosis(Clip& c, const P&) {
  const double len = c.Seconds();
  // Two close low tones beating slowly, a soft pad, and a pendulum's tick-tock.
  Tone(c, 0.0, len, Wave::Sine, 110, 110, [len](double u) { return 0.3 * Ramp(u / 1.5) * Ramp((len - u) / 1.5); });
  // Being 4 Hz above the first tone, it makes the pair beat four times a second.
  Tone(c, 0.0, len, Wave::Sine, 114, 114, [len](double u) { return 0.3 * Ramp(u / 1.5) * Ramp((len - u) / 1.5); });
  PlaySong(c, 0.0, "bpm=40; pad@0.35: A3+E4+C5:2 F3+C4+A4:2 D3+A3+F4:2");
  for (double t = 0.8; t < len - 0.5; t += 1.0) Hit(c, 'W', t, std::fmod(t, 2.0) < 1.0 ? 0.25 : 0.18);
  Reverb(c, 0.3, 0.9);
}

void Tension(Clip& c, const P&) {
  const double len = c.Seconds();
  // Trembling low strings, a dissonant high line and a heartbeat that speeds up.
  const long n = Clip::Index(len);
  Osc a, b, d;
  Svf lp;
  lp.Set(900, 0.7);
  for (long i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / kRate;
    const double trem = 0.6 + 0.4 * FastSin(11 * u);
    const double low = lp.Low(a.Next(Wave::Saw, 73.4) + b.Next(Wave::Saw, 77.8));
    const double high = 0.12 * d.Next(Wave::Sine, 1244 + 8 * FastSin(0.3 * u));
    c.Add(i, (0.5 * low * trem + high * Ramp(u / 3.0)) * Ramp(u / 1.0));
  }
  double t = 0.3, gap = 0.95;
  while (t < len - 0.6) {
    Hit(c, 'K', t, 0.9);
    Hit(c, 'K', t + 0.16, 0.6);
    t += gap;
    // The pause shrinks by 5% a beat and reaches its 0.5 s floor after 13 beats, still well clear
    // of the 0.16 s between the two thumps.
    gap = std::max(0.5, gap * 0.95);
  }
}

}  // namespace clipgen

}  // namespace qz4
