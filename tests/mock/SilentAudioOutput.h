#pragma once

#include <string_view>

#include "platform/audio/AudioOutput.h"

namespace qz4 {

// An output that opens and never calls the renderer: for code that needs a player's
// timing or its render path driven by hand, not a device.
class SilentAudioOutput final : public IAudioOutput {
 public:
  void SelectDevice(std::string_view) override {}
  bool Open(const AudioOutputFormat&, IAudioRenderer*) override { return m_open = true; }
  void Close() override { m_open = false; }
  bool IsOpen() const override { return m_open; }

 private:
  bool m_open = false;
};

}  // namespace qz4
