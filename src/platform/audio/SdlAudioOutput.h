#pragma once

#include <memory>

#include "platform/audio/AudioOutput.h"

namespace qz4 {

// Output through SDL2's audio subsystem only (no SDL video). The stream we render
// is exactly the requested format; SDL converts to whatever the device needs.
class CSdlAudioOutput final : public IAudioOutput {
 public:
  CSdlAudioOutput() = default;
  ~CSdlAudioOutput() override;
  CSdlAudioOutput(const CSdlAudioOutput&) = delete;
  CSdlAudioOutput& operator=(const CSdlAudioOutput&) = delete;

  bool Open(const AudioOutputFormat& format, IAudioRenderer* renderer) override;
  void Close() override;
  bool IsOpen() const override;

 private:
  static void Callback(void* user, unsigned char* stream, int len);

  unsigned m_device = 0;  // SDL_AudioDeviceID; 0 when closed
  bool m_subsystem = false;
  int m_channels = 2;
  IAudioRenderer* m_renderer = nullptr;
};

std::unique_ptr<IAudioOutput> CreateSdlAudioOutput();

}  // namespace qz4
