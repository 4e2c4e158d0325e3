#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qz4 {

// The seam between the player and the operating system's sound output. The player
// fills buffers from its own callback; a backend only moves them to a device.
// Tests replace the backend with a fake that calls the renderer by hand.

// Called on the backend's audio thread. Must fill all `frames` frames of `out`
// (interleaved float, Channels() per frame) and must never block.
class IAudioRenderer {
 public:
  virtual ~IAudioRenderer() = default;
  virtual void Render(float* out, std::size_t frames) = 0;
};

struct AudioOutputFormat {
  int rate = 48000;
  int channels = 2;
  int bufferFrames = 240;  // 5 ms at 48000 Hz
};

class IAudioOutput {
 public:
  virtual ~IAudioOutput() = default;
  // The device the next Open takes, by the name ListOutputDevices gives; empty for the
  // system default. An open device stays as it is until it is closed.
  virtual void SelectDevice(std::string_view name) = 0;
  // Opens the selected device (the default when that one has gone away, with one log
  // line) in `format` and starts calling `renderer`.
  // False (and nothing left open) when no device can be opened. The renderer must
  // outlive the open device. True at once while the device is open; after it was
  // lost, releases it and opens the selected device again.
  virtual bool Open(const AudioOutputFormat& format, IAudioRenderer* renderer) = 0;
  // Stops the callbacks and releases the device; once it returns the renderer is no
  // longer called. Harmless when not open.
  virtual void Close() = 0;
  // False when closed, and once the open device has gone away (a playing sound would
  // go nowhere); the player then opens the default device again at its next play.
  virtual bool IsOpen() const = 0;
  // Whether a selected device that is gone or does not open is replaced by the system
  // default (the main output) or leaves the output closed (a monitor: the default would
  // only play everything twice). Taken at the next Open. Backends without devices ignore it.
  virtual void SetFallbackToDefault(bool /*fallback*/) {}
  // The name mixers list the stream under, taken at the next Open; empty for the backend's.
  virtual void SetStreamName(std::string_view /*name*/) {}
};

// The names of the output devices the system offers now, in its own order, without
// the default device (which is always there). Empty when there are none or no sound
// system at all.
using AudioDeviceLister = std::function<std::vector<std::string>()>;

// Makes the output a player uses; null means no output can be created at all.
using AudioOutputFactory = std::function<std::unique_ptr<IAudioOutput>()>;

}  // namespace qz4
