#pragma once

// Instruments, drums and a tiny score language for the musical clips.
//
// A song is tracks separated by ';'. "bpm=120" and "rev=0.2" set the tempo and the
// room. A track is "name[@gain][xN]: tokens" and plays from the song's start,
// repeated N times. Note tokens: pitches joined by '+' with an optional ":beats"
// ("C4+E4+G4:2", "Bb3:0.5", "R:1" is a rest; without ":beats" the last length
// holds). Drum tracks ("drums" in sixteenths, "drums8" in eighths) take one
// character per step: K kick, S snare, h hat, o open hat, C crash, c clap,
// T low tom, t high tom, W wood block, B big drum, P timpani, G gong, b cowbell,
// r riser (two seconds from the step), X impact, '.' rest.

#include <string_view>

#include "Synth.h"

namespace qz4::clipgen {

enum class Instr { Chip, Chip25, Pluck, Brass, Strings, Bell, Organ, Flute, Marimba, Bass, Piano, Suona, Pad, Kazoo };

void PlayNote(Clip& clip, Instr instr, double t0, double dur, double freq, double amp);
void Hit(Clip& clip, char drum, double t0, double amp);
double NoteFrequency(int midi);

// Renders `song` from t0; returns its length in seconds (the longest track).
double PlaySong(Clip& clip, double t0, std::string_view song);

}  // namespace qz4::clipgen
