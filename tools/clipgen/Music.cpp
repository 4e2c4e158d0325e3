/*
 * Turns score text, single notes and drum letters into sound in a Clip. PlaySong splits the text
 * into tracks and walks each one with its own clock from the same start, calling Hit for a drum
 * step and PlayNote for each pitch of a chord. These layer their sound into the clip at a time in
 * seconds, so tracks, chords and ringing tails may overlap freely. Noisy voices draw from the
 * clip's own random generator, so the order of tracks and notes influences their noise. Reverb
 * comes last, once every track is in the clip.
 */
#include "Music.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qz4 {

namespace clipgen {

// Equal temperament around MIDI note 69 at 440 Hz, where 12 steps double the frequency. Middle C,
// note 60, gives 440 * 2^(-9/12), about 261.6 Hz.
double NoteFrequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

namespace {

// The line is read and rewritten in a circle, and one trip round it is one period of the note. The
// string rings on for 1.2 s after `dur`, damped harder.
void Pluck(Clip& clip, double t0, double dur, double freq, double amp) {
  // Karplus-Strong: a noise burst circulating in a damped delay line.
  Rng& rng = clip.Random();
  // The length in samples sets the pitch: if kRate were 44100, 440 Hz would give 100 samples. The
  // lower bound of 2 keeps the line from being empty at very high frequencies.
  const auto len = static_cast<std::size_t>(std::max(2.0, kRate / freq));
  std::vector<double> line(len);
  // Softening the burst in proportion to the pitch keeps low strings from starting too bright: 196
  // Hz gets a cutoff of 1176 Hz, and the cap of 8000 applies from about 1333 Hz upwards.
  OnePole soften(std::min(8000.0, freq * 6));
  for (double& v : line) v = soften.Low(rng.Bipolar());
  const long start = Clip::Index(t0);
  const long n = Clip::Index(dur + 1.2);
  const long gate = Clip::Index(dur);
  std::size_t pos = 0;
  double prev = 0;
  for (long i = 0; i < n; ++i) {
    const double y = line[pos];
    // Loss per trip round the line, not per sample, so high notes die sooner than low ones. After
    // the gate 0.96 halves the level in about 17 trips, where 0.996 needs about 173.
    const double damping = i < gate ? 0.996 : 0.96;
    // Averaging two neighbouring samples is a gentle low-pass, so the overtones fade before the
    // fundamental, as on a real string.
    line[pos] = damping * 0.5 * (y + prev);
    prev = y;
    if (++pos == len) pos = 0;
    // The first 48 samples fade in, because the noise in the line can start at any level and would
    // click.
    clip.Add(start + i, amp * y * std::min(1.0, static_cast<double>(i) / 48.0));
  }
}

// Frequency modulation: one sine at freq * ratio bends the phase of another at freq. The bend
// starts at 2.5 and decays with a time constant of 0.35 s, down to about 0.92 after 0.35 s, so the
// strike is bright and the tail close to a pure sine.
void Bell(Clip& clip, double t0, double dur, double freq, double amp, double ratio) {
  const long start = Clip::Index(t0);
  const long n = Clip::Index(dur + 1.6);
  double pc = 0, pm = 0;
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double index = 2.5 * std::exp(-t / 0.35);
    pm += freq * ratio / kRate;
    pc += freq / kRate;
    // Both phases count in cycles, while the modulation index is in radians, hence the division by
    // kTwoPi.
    const double v = FastSin(pc + index * FastSin(pm) / kTwoPi);
    clip.Add(start + i, amp * v * Perc(t, 0.002, 0.6 + 0.15 * dur));
  }
}

// The shared voice of several instruments: one or more detuned oscillators through a fixed
// low-pass and an envelope. The sound lasts `dur` plus `release`, so it runs past the nominal end
// of the note.
void Voiced(Clip& clip, double t0, double dur, double freq, double amp, Wave wave, double cutoff, double attack,
            double release, double vibrato, int voices, double detune) {
  const long start = Clip::Index(t0);
  const long n = Clip::Index(dur + release);
  std::vector<Osc> osc;
  for (int v = 0; v < voices; ++v) osc.emplace_back(0.37 * v);
  Svf lp;
  lp.Set(cutoff, 0.8);
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The vibrato grows to full depth over the first 0.3 s, so the attack is in tune and short
    // notes hardly waver.
    const double vib = 1.0 + vibrato * std::min(1.0, t / 0.3) * FastSin(5.2 * t);
    // The detuning is spread evenly around the note: 3 voices at 0.004 run at 0.996, 1 and 1.004
    // times the frequency, and a single voice stays exactly on it. Dividing the sum by the number
    // of voices keeps the level independent of their count.
    double s = 0;
    for (int v = 0; v < voices; ++v)
      s += osc[static_cast<std::size_t>(v)].Next(wave, freq * vib * (1.0 + detune * (v - (voices - 1) * 0.5)));
    s /= voices;
    clip.Add(start + i, amp * lp.Low(s) * Adsr(t, dur, attack, 0.1, 0.85, release));
  }
}

}  // namespace

// Renders one note; `t0` and `dur` are in seconds, and most instruments ring on after `dur`. The
// switch has no default, so a new Instr value needs a case here as well as a name in
// InstrumentNamed, or it stays silent.
void PlayNote(Clip& clip, Instr instr, double t0, double dur, double freq, double amp) {
  switch (instr) {
    case Instr::Chip:
    case Instr::Chip25: {
      const Wave w = instr == Instr::Chip ? Wave::Square : Wave::Pulse25;
      Tone(clip, t0, dur + 0.03, w, freq, freq,
           [=](double t) { return 0.45 * amp * Adsr(t, dur * 0.92, 0.004, 0.06, 0.7, 0.03); });
      break;
    }
    case Instr::Pluck:
      Pluck(clip, t0, dur, freq, amp);
      break;
    case Instr::Brass: {
      const long start = Clip::Index(t0);
      const long n = Clip::Index(dur + 0.1);
      Osc a, b(0.5);
      Svf lp;
      for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double env = Adsr(t, dur, 0.03, 0.12, 0.8, 0.08);
        // The filter opens with the envelope, from 1.5 times the note at silence to 6.5 times at
        // full level. Updating it every 16th sample saves work, and i = 0 passes the test, so it
        // is set before its first use.
        if ((i & 15) == 0) lp.Set(freq * (1.5 + 5.0 * env), 0.9);
        const double vib = 1.0 + 0.004 * std::min(1.0, t / 0.4) * FastSin(5.5 * t);
        const double s = 0.5 * (a.Next(Wave::Saw, freq * vib) + b.Next(Wave::Saw, freq * vib * 1.003));
        clip.Add(start + i, amp * env * lp.Low(s));
      }
      break;
    }
    case Instr::Strings:
      Voiced(clip, t0, dur, freq, amp, Wave::Saw, 2600, 0.18, 0.35, 0.005, 3, 0.004);
      break;
    case Instr::Pad:
      Voiced(clip, t0, dur, freq, amp, Wave::Saw, 1400, 0.6, 0.8, 0.003, 3, 0.006);
      break;
    case Instr::Bass:
      // The cutoff follows the note here, so low and high bass notes keep a similar colour, unlike
      // the fixed cutoffs of the strings and the pad.
      Voiced(clip, t0, dur, freq, amp, Wave::Saw, freq * 5, 0.005, 0.05, 0.0, 1, 0.0);
      break;
    case Instr::Suona:
      Voiced(clip, t0, dur, freq, amp, Wave::Pulse25, 3200, 0.02, 0.06, 0.012, 1, 0.0);
      break;
    case Instr::Kazoo:
      Sing(clip, t0,
           {.dur = dur,
            .f0Start = freq,
            .f0End = freq,
            .from = kVowelU,
            .to = kVowelU,
            .breath = 0.15,
            .rough = 0.35,
            .vibRate = 6,
            .vibDepth = 0.01,
            .attack = 0.02,
            .release = 0.05,
            .amp = amp * 1.4});
      break;
    case Instr::Bell:
      Bell(clip, t0, dur, freq, amp * 0.6, 3.5);
      break;
    case Instr::Organ:
      // Three harmonics at 0.5, 0.25 and 0.15 share one envelope; together they peak at no more
      // than 0.9 of the level the envelope gives.
      Tone(clip, t0, dur + 0.05, Wave::Sine, freq, freq,
           [=](double t) { return 0.5 * amp * Adsr(t, dur, 0.01, 0.05, 0.9, 0.05); });
      Tone(clip, t0, dur + 0.05, Wave::Sine, freq * 2, freq * 2,
           [=](double t) { return 0.25 * amp * Adsr(t, dur, 0.01, 0.05, 0.9, 0.05); });
      Tone(clip, t0, dur + 0.05, Wave::Sine, freq * 3, freq * 3,
           [=](double t) { return 0.15 * amp * Adsr(t, dur, 0.01, 0.05, 0.9, 0.05); });
      break;
    case Instr::Flute: {
      const long start = Clip::Index(t0);
      const long n = Clip::Index(dur + 0.1);
      Osc o;
      Svf breath;
      breath.Set(freq * 2, 6);
      Rng& rng = clip.Random();
      for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double vib = 1.0 + 0.006 * std::min(1.0, t / 0.25) * FastSin(5.0 * t);
        const double s = o.Next(Wave::Sine, freq * vib) + 0.25 * breath.Band(rng.Bipolar());
        clip.Add(start + i, 0.6 * amp * s * Adsr(t, dur, 0.06, 0.1, 0.85, 0.1));
      }
      break;
    }
    case Instr::Marimba:
      Tone(clip, t0, dur + 0.6, Wave::Sine, freq, freq, [=](double t) { return amp * 0.7 * Perc(t, 0.002, 0.35); });
      // A partial two octaves up that dies within a fraction of the main tone's time: the knock of
      // the mallet.
      Tone(clip, t0, 0.3, Wave::Sine, freq * 4, freq * 4, [=](double t) { return amp * 0.2 * Perc(t, 0.001, 0.05); });
      break;
    case Instr::Piano:
      for (int h = 1; h <= 6; ++h) {
        // Partials are stretched slightly above whole multiples, as on a stiff string: the sixth
        // lies at 6.0864 times the note instead of 6.
        const double f = freq * h * (1.0 + 0.0004 * h * h);
        // Higher partials fade faster. After `dur` a straight fade over 0.8 s is added, which
        // reaches zero just where the Tone ends, so there is no click.
        const double decay = (1.4 + dur) / h;
        Tone(clip, t0, dur + 0.8, Wave::Sine, f, f, [=](double t) {
          return amp * 0.5 / h * Perc(t, 0.003, decay) * (t > dur ? std::max(0.0, 1.0 - (t - dur) / 0.8) : 1.0);
        });
      }
      break;
  }
}

// One drum stroke by its letter, upper and lower case being different drums. The length belongs to
// the drum and not to the step in the score, so strokes may overlap. An unknown letter makes no
// sound.
void Hit(Clip& clip, char drum, double t0, double amp) {
  switch (drum) {
    case 'K':  // kick: a falling sine and a click
      Tone(clip, t0, 0.45, Wave::Sine, 160, 45, [=](double t) { return amp * Perc(t, 0.002, 0.16); });
      Noise(clip, t0, 0.01, 0, 3000, [=](double t) { return amp * 0.4 * (1.0 - t / 0.01); });
      break;
    case 'S':  // snare: body tone and rattling noise
      Tone(clip, t0, 0.2, Wave::Triangle, 220, 180, [=](double t) { return amp * 0.5 * Perc(t, 0.001, 0.05); });
      Noise(clip, t0, 0.3, 1200, 9000, [=](double t) { return amp * 0.8 * Perc(t, 0.001, 0.07); });
      break;
    case 'h':
    case 'o':
      // Both hats are the same noise; only the decay, 0.018 against 0.15, and the length set
      // closed and open apart.
      Noise(clip, t0, drum == 'h' ? 0.08 : 0.45, 7000, 0,
            [=](double t) { return amp * 0.45 * Perc(t, 0.001, drum == 'h' ? 0.018 : 0.15); });
      break;
    case 'C':  // crash cymbal
      Noise(clip, t0, 2.5, 3500, 14000, [=](double t) { return amp * 0.7 * Perc(t, 0.002, 0.7); });
      break;
    case 'c':  // hand clap: a few quick bursts
      // Bursts start at 0, 11 and 22 ms. The first two are cut short and the last one rings, which
      // the ear takes for several hands at once.
      for (int k = 0; k < 3; ++k)
        NoiseBand(
            clip, t0 + 0.011 * k, 0.2, 2.0, [](double) { return 1300.0; },
            [=](double t) { return amp * 1.2 * Perc(t, 0.0008, k == 2 ? 0.06 : 0.008); });
      break;
    case 'T':
    case 't': {
      // The pitch drops by a third of its starting value as the skin relaxes: 142.5 to 95 Hz for
      // the low tom, 240 to 160 Hz for the high one.
      const double f = drum == 'T' ? 95 : 160;
      Tone(clip, t0, 0.7, Wave::Sine, f * 1.5, f, [=](double t) { return amp * Perc(t, 0.002, 0.22); });
      Noise(clip, t0, 0.05, 0, 2500, [=](double t) { return amp * 0.3 * Perc(t, 0.001, 0.015); });
      break;
    }
    case 'W':  // wood block
      Ping(clip, t0, 1150, 0.025, amp * 0.8, 0.4);
      Ping(clip, t0, 2600, 0.012, amp * 0.3, 0.0);
      break;
    case 'B':  // big drum: low, long, with a heavy skin slap
      Tone(clip, t0, 1.6, Wave::Sine, 95, 52, [=](double t) { return amp * Perc(t, 0.003, 0.45); });
      Noise(clip, t0, 0.12, 0, 900, [=](double t) { return amp * 0.8 * Perc(t, 0.001, 0.03); });
      break;
    case 'P':  // timpani: a few partials of a tuned membrane
      for (double ratio : {1.0, 1.5, 1.98, 2.44})
        Tone(clip, t0, 2.2, Wave::Sine, 98 * ratio, 96 * ratio,
             [=](double t) { return amp * 0.5 / ratio * Perc(t, 0.004, 0.9 / ratio); });
      Noise(clip, t0, 0.05, 0, 1500, [=](double t) { return amp * 0.3 * Perc(t, 0.001, 0.01); });
      break;
    case 'G':  // gong: inharmonic partials that bloom and fade slowly
      for (double ratio : {1.0, 1.47, 2.09, 2.56, 3.18, 4.12})
        Tone(clip, t0, 4.0, Wave::Sine, 110 * ratio, 108 * ratio, [=](double t) {
          // Higher partials enter later and fade sooner: ratio 1 swells over 0.09 s and decays
          // with 2.2 s, while ratio 4.12 takes about 0.34 s and decays with about 1.1 s.
          return amp * 0.35 / std::sqrt(ratio) * Ramp(t / (0.01 + 0.08 * ratio)) *
                 std::exp(-t / (2.2 / std::sqrt(ratio)));
        });
      break;
    case 'b':  // cowbell
      Tone(clip, t0, 0.4, Wave::Square, 560, 560, [=](double t) { return amp * 0.3 * Perc(t, 0.001, 0.08); });
      Tone(clip, t0, 0.4, Wave::Square, 845, 845, [=](double t) { return amp * 0.3 * Perc(t, 0.001, 0.08); });
      break;
    case 'r':  // riser: noise sweeping up for two seconds
      // The band's centre rises by equal ratios, which sounds like a steady climb: 300 Hz at the
      // start, about 1342 Hz after one second, 6000 Hz at the end. The level grows in a straight
      // line and drops to zero in the last 0.05 s.
      NoiseBand(
          clip, t0, 2.0, 3.0, [](double t) { return 300.0 * std::pow(20.0, t / 2.0); },
          [=](double t) { return amp * 0.6 * t / 2.0 * std::min(1.0, (2.0 - t) / 0.05); });
      break;
    case 'X':  // impact: a deep boom under a crash
      Tone(clip, t0, 2.5, Wave::Sine, 70, 32, [=](double t) { return amp * 1.3 * Perc(t, 0.003, 0.6); });
      Noise(clip, t0, 0.3, 0, 600, [=](double t) { return amp * 0.8 * Perc(t, 0.001, 0.06); });
      // Calls itself once for the crash; 'C' does not recurse further.
      Hit(clip, 'C', t0, amp * 0.8);
      break;
    default:
      break;
  }
}

namespace {

std::string_view Trim(std::string_view s) {
  // Bar lines only help the reader.
  while (!s.empty() && (s.front() == ' ' || s.front() == '|')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '|')) s.remove_suffix(1);
  return s;
}

// Copies the view because strtod needs a terminated string. It reads the leading number and
// ignores what follows; `fallback` is returned only when no number is found.
double ParseNumber(std::string_view s, double fallback) {
  std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end && end != text.c_str() ? v : fallback;
}

// "C4", "F#3", "Bb5" to a MIDI note number; -1 when not a pitch.
int ParsePitch(std::string_view p) {
  // Semitones above C, indexed by letter from A, so A and B count from the C below them, as octave
  // numbers do.
  static constexpr int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (p.size() < 2 || p[0] < 'A' || p[0] > 'G') return -1;
  int note = kSteps[p[0] - 'A'];
  std::size_t i = 1;
  if (p[i] == '#')
    ++note, ++i;
  else if (p[i] == 'b')
    --note, ++i;
  int octave = 0;
  if (std::from_chars(p.data() + i, p.data() + p.size(), octave).ec != std::errc()) return -1;
  // Octave -1 starts at note 0, hence the + 1. C4 is 0 + 12 * 5 = 60, F#3 is 6 + 48 = 54 and Bb5
  // is 10 + 72 = 82.
  return note + 12 * (octave + 1);
}

// The match is exact. When `ok` comes back false the returned Chip is only a filler, so callers
// must test `ok` first.
Instr InstrumentNamed(std::string_view name, bool& ok) {
  static constexpr struct {
    const char* name;
    Instr instr;
  } kNames[] = {{"chip", Instr::Chip},   {"chip25", Instr::Chip25},   {"pluck", Instr::Pluck},
                {"brass", Instr::Brass}, {"strings", Instr::Strings}, {"bell", Instr::Bell},
                {"organ", Instr::Organ}, {"flute", Instr::Flute},     {"marimba", Instr::Marimba},
                {"bass", Instr::Bass},   {"piano", Instr::Piano},     {"suona", Instr::Suona},
                {"pad", Instr::Pad},     {"kazoo", Instr::Kazoo}};
  for (const auto& n : kNames)
    if (name == n.name) return ok = true, n.instr;
  ok = false;
  return Instr::Chip;
}

}  // namespace

// A malformed track, an unknown instrument or a bad pitch ends the program with a message, so a
// typo in a score cannot slip into a clip unnoticed.
double PlaySong(Clip& clip, double t0, std::string_view song) {
  double bpm = 120, room = 0, longest = 0;
  while (!song.empty()) {
    const std::size_t semi = song.find(';');
    const std::string_view track = Trim(song.substr(0, semi));
    song = semi == std::string_view::npos ? std::string_view() : song.substr(semi + 1);
    if (track.empty()) continue;
    // The tempo holds for the tracks after it, since each track works out its beat when it is
    // reached. The room is used only after the loop, so "rev=" may stand anywhere and the last one
    // wins.
    if (track.starts_with("bpm=")) {
      bpm = ParseNumber(track.substr(4), 120);
      continue;
    }
    if (track.starts_with("rev=")) {
      room = ParseNumber(track.substr(4), 0);
      continue;
    }
    const std::size_t colon = track.find(':');
    if (colon == std::string_view::npos) {
      std::fprintf(stderr, "clipgen: bad track '%.*s'\n", static_cast<int>(track.size()), track.data());
      std::abort();
    }
    std::string_view head = track.substr(0, colon);
    const std::string_view body = Trim(track.substr(colon + 1));
    int repeat = 1;
    double gain = 1.0;
    if (const auto x = head.find('x'); x != std::string_view::npos) {
      repeat = static_cast<int>(ParseNumber(head.substr(x + 1), 1));
      head = head.substr(0, x);
    }
    if (const auto at = head.find('@'); at != std::string_view::npos) {
      gain = ParseNumber(head.substr(at + 1), 1);
      head = head.substr(0, at);
    }
    const double beat = 60.0 / bpm;
    double t = t0;
    if (head == "drums" || head == "drums8") {
      // At bpm=120 a beat is 0.5 s, so a step is 0.125 s for "drums" and 0.25 s for "drums8".
      const double step = beat / (head == "drums" ? 4 : 2);
      for (int r = 0; r < repeat; ++r)
        for (char c : body) {
          if (c == ' ' || c == '|') continue;
          // A rest, like a letter Hit does not know, still takes up its step.
          if (c != '.') Hit(clip, c, t, gain);
          t += step;
        }
    } else {
      bool ok = false;
      const Instr instr = InstrumentNamed(head, ok);
      if (!ok) {
        std::fprintf(stderr, "clipgen: unknown instrument '%.*s'\n", static_cast<int>(head.size()), head.data());
        std::abort();
      }
      for (int r = 0; r < repeat; ++r) {
        // Reset for each repetition, so that a first note without a length does not inherit the
        // last length of the previous pass.
        double beats = 1;
        std::string_view rest = body;
        while (!(rest = Trim(rest)).empty()) {
          const std::size_t sp = rest.find_first_of(" |");
          std::string_view token = rest.substr(0, sp);
          rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp);
          // The length stays in force for later tokens: in "C4:0.5 D4 E4:2" the D4 also lasts half
          // a beat.
          if (const auto c = token.find(':'); c != std::string_view::npos) {
            beats = ParseNumber(token.substr(c + 1), beats);
            token = token.substr(0, c);
          }
          const double dur = beats * beat;
          // Takes the chord apart at '+'. Its notes all start at the same `t`, which moves on only
          // after the loop; a rest skips the loop and just lets time pass.
          while (token != "R" && !token.empty()) {
            const std::size_t plus = token.find('+');
            const int midi = ParsePitch(token.substr(0, plus));
            if (midi < 0) {
              std::fprintf(stderr, "clipgen: bad pitch in '%.*s'\n", static_cast<int>(token.size()), token.data());
              std::abort();
            }
            // Sounding 95% of the length separates repeated notes while the beat stays exact: at
            // bpm=120, "C4:2" is held for 0.95 s and the next note starts after 1 s.
            PlayNote(clip, instr, t, dur * 0.95, NoteFrequency(midi), gain);
            token = plus == std::string_view::npos ? std::string_view() : token.substr(plus + 1);
          }
          t += dur;
        }
      }
    }
    // Measures the written steps and rests, not the sound, so releases and long drums may ring
    // beyond the returned length.
    longest = std::max(longest, t - t0);
  }
  // Runs on the whole clip, so anything put into it before the song gets the room as well.
  if (room > 0) Reverb(clip, room);
  return longest;
}

}  // namespace clipgen

}  // namespace qz4
