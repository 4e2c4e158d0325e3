#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qz4 {

// What the sound server (PulseAudio, or PipeWire through its PulseAudio side) says about
// its outputs: the names a user knows, and which sink is a USB device's own playback.
// Playback itself stays on SDL, which opens a sink by its description; libpulse only
// answers these questions. It is loaded at the first question, not linked, for the same
// reason as SDL (it brings a dozen libraries the program's start does not need).
//
// Threads: every function may be called from any thread; each question has its own
// connection and main loop, which live and die within the call.

struct SoundServerSink {
  std::string name;         // the server's id ("alsa_output.usb-...")
  std::string description;  // what mixers show, and the name SDL lists and opens
  std::string bus;          // device.bus, "usb" for a USB device; may be empty
  int vendorId = -1;        // device.vendor.id, -1 when absent
  int productId = -1;       // device.product.id, -1 when absent
};

// The sinks of the running server, in its order. Nullopt when no server answers within
// `timeout` (none running, no libpulse, or a server that hangs): the caller then falls
// back to what SDL alone offers. Never starts a server.
std::optional<std::vector<SoundServerSink>> ListSoundServerSinks(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

// The description of the USB sink of the device with these ids among `sinks`; empty
// when there is none.
std::string FindUsbSink(const std::vector<SoundServerSink>& sinks, std::uint16_t vendorId, std::uint16_t productId);

// Asks the server: the card's sink by its ids, as FindUsbSink; empty without a server.
std::string FindCardOutput(std::uint16_t vendorId, std::uint16_t productId);

// The outputs for a menu: the server's sink descriptions when a server answers (the
// names SDL opens them by on that server), else SDL's own list. Without the default.
std::vector<std::string> ListOutputDeviceNames();

}  // namespace qz4
