#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioOutput.h"

union SDL_Event;

namespace qz4 {

struct SdlApi;

// Output through SDL2's audio subsystem only (no SDL video). The stream we render
// is exactly the requested format; SDL converts to whatever the device needs.
//
// Threads: Open, Close and IsOpen on the owner thread. SDL calls the renderer on its
// audio thread, and reports a device that went away (unplugged, or its server gone)
// through an event watch on whichever thread notices; the watch only sets a flag.
// From then on IsOpen is false, and the next Open releases the lost device and opens
// the selected device again, or the default when it is not listed any more.
// SDL itself is loaded at the first Open (see SdlLibrary.h); without it Open fails.
// The stream carries the program's name and the stream name given, so that mixers (and
// streaming programs) list it by name.
class CSdlAudioOutput final : public IAudioOutput {
 public:
  // `sdl` null: the system's SDL2, loaded at the first Open.
  explicit CSdlAudioOutput(const SdlApi* sdl = nullptr) : m_sdl(sdl) {}
  ~CSdlAudioOutput() override;
  CSdlAudioOutput(const CSdlAudioOutput&) = delete;
  CSdlAudioOutput& operator=(const CSdlAudioOutput&) = delete;

  void SelectDevice(std::string_view name) override { m_selected = name; }
  void SetFallbackToDefault(bool fallback) override { m_fallback = fallback; }
  void SetStreamName(std::string_view name) override { m_streamName = name; }
  bool Open(const AudioOutputFormat& format, IAudioRenderer* renderer) override;
  void Close() override;
  bool IsOpen() const override;

 private:
  static void Callback(void* user, unsigned char* stream, int len);
  static int OnEvent(void* user, SDL_Event* event);

  std::atomic<unsigned> m_device{0};  // SDL_AudioDeviceID; 0 when closed
  std::atomic<bool> m_lost{false};    // SDL reported the open device removed
  unsigned OpenDevice(const char* name, const void* want, void* have);

  const SdlApi* m_sdl;     // set by the first Open at the latest
  std::string m_selected;  // empty: the system default
  std::string m_streamName;
  bool m_fallback = true;
  bool m_subsystem = false;
  bool m_watching = false;
  int m_channels = 2;
  IAudioRenderer* m_renderer = nullptr;
};

std::unique_ptr<IAudioOutput> CreateSdlAudioOutput();

// The application name mixers show for the program's streams.
inline constexpr const char* kAudioAppName = "LUMAREK QZ4";

// Loads the system's SDL2 now, so that the first Open does not wait for it. Any thread.
void PreloadSdl();

// SDL's output devices (SDL_GetNumAudioDevices / SDL_GetAudioDeviceName, playback only);
// empty without SDL. Owner thread; safe while an output is open.
std::vector<std::string> ListSdlOutputDevices();

}  // namespace qz4
