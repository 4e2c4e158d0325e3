#pragma once

// The sound families of the clip set. Each renders into the whole clip; the
// recipe table picks a family and its parameters for every key.

#include "Synth.h"

namespace qz4::clipgen {

struct P {
  double a = 0, b = 0, c = 0, d = 0;
  const char* text = nullptr;
};

using Render = void (*)(Clip&, const P&);

// Crowd and show (VoicesShow.cpp)
void Crowd(Clip& c, const P& p);  // a claps/s, b cheering voices/s, c screams/s, d whistles
void Laugh(Clip& c, const P& p);  // a pitch, b laughers, c formant scale, d style 0 ha / 1 evil / 2 giggle
void Music(Clip& c, const P& p);  // text song; a applause claps/s from b seconds
void ChickenMarch(Clip& c, const P& p);
void Sweet(Clip& c, const P& p);  // a kiss and a sparkle
void Magic(Clip& c, const P& p);
void Chat(Clip& c, const P& p);    // message chimes
void Boings(Clip& c, const P& p);  // a variant: 0 boings and slide, 1 slide up and down
void ClownHorn(Clip& c, const P& p);
void Squeaks(Clip& c, const P& p);
void Slip(Clip& c, const P& p);
void SadTrombone(Clip& c, const P& p);  // a pitch
void Scratch(Clip& c, const P& p);
void Light(Clip& c, const P& p);  // a 1 on, 0 off
void Hypnosis(Clip& c, const P& p);
void Tension(Clip& c, const P& p);

// Animals and people (VoicesLife.cpp)
void Bark(Clip& c, const P& p);  // a pitch, b formant scale, c comic
void Pant(Clip& c, const P& p);
void Howl(Clip& c, const P& p);
void Hen(Clip& c, const P& p);
void Birds(Clip& c, const P& p);
void Moo(Clip& c, const P& p);
void Squeal(Clip& c, const P& p);  // a panic 0..1
void Oink(Clip& c, const P& p);
void Caw(Clip& c, const P& p);
void Crickets(Clip& c, const P& p);
void Cry(Clip& c, const P& p);   // a pitch, b formant scale, c roughness, d sobbing 0..1
void Yell(Clip& c, const P& p);  // a pitch, b formant scale
void AhOh(Clip& c, const P& p);
void Hmph(Clip& c, const P& p);
void Burp(Clip& c, const P& p);
void Snore(Clip& c, const P& p);
void Shiver(Clip& c, const P& p);
void Cough(Clip& c, const P& p);
void Kiss(Clip& c, const P& p);  // a pitch (0: smacks only), b formant scale
void Wow(Clip& c, const P& p);
void Sneeze(Clip& c, const P& p);
void Fart(Clip& c, const P& p);
void Sultry(Clip& c, const P& p);
void Punch(Clip& c, const P& p);
void Whip(Clip& c, const P& p);
void Brush(Clip& c, const P& p);

// Machines, weather and household (VoicesWorld.cpp)
void Guns(Clip& c, const P& p);    // a 0 pistol, 1 shotgun, 2 rifle bursts, 3 machine gun, 4 battle, 5 reload and fire
void Engine(Clip& c, const P& p);  // a 0 motor, 1 motorcycle, 2 racing car, 3 car start, 4 drift
void Train(Clip& c, const P& p);
void Helicopter(Clip& c, const P& p);
void Rocket(Clip& c, const P& p);
void FlatTire(Clip& c, const P& p);
void Siren(Clip& c, const P& p);  // a low Hz, b high Hz, c period s, d 0 two-tone, 1 wail, 2 yelp, 3 air raid
void Horn(Clip& c, const P& p);   // a 0 car, 1 truck, 2 train whistle
void Phone(Clip& c, const P& p);
void Rain(Clip& c, const P& p);
void Shower(Clip& c, const P& p);
void Waves(Clip& c, const P& p);
void Thunder(Clip& c, const P& p);
void Pour(Clip& c, const P& p);
void Flush(Clip& c, const P& p);
void Bubbles(Clip& c, const P& p);
void Typing(Clip& c, const P& p);
void Knock(Clip& c, const P& p);
void Coins(Clip& c, const P& p);
void Glass(Clip& c, const P& p);

// Shared pieces.
void Shot(Clip& c, double t, double power, double distance);  // distance 0 near .. 1 far
void Rooster(Clip& c, double t, double amp);
void Applause(Clip& c, double t0, double t1, double density, double amp);

}  // namespace qz4::clipgen
