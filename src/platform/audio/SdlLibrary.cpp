#include "platform/audio/SdlLibrary.h"

#include <cstdlib>

#include "base/Log.h"
#include "base/LoadedLibrary.h"

namespace qz4 {

std::unique_ptr<const SdlApi> LoadSdlApi(const char* library) {
  CLoadedLibrary lib(library, "the SDL2 library");
  if (!lib.IsOpen()) {
    QZ4_LOG("no sound output: SDL2 cannot be loaded (%s)", lib.OpenError().c_str());
    return nullptr;
  }
  auto api = std::make_unique<SdlApi>();
  const bool complete =
      lib.Take("SDL_GetError", api->GetError) && lib.Take("SDL_InitSubSystem", api->InitSubSystem) &&
      lib.Take("SDL_QuitSubSystem", api->QuitSubSystem) && lib.Take("SDL_AddEventWatch", api->AddEventWatch) &&
      lib.Take("SDL_DelEventWatch", api->DelEventWatch) && lib.Take("SDL_FlushEvents", api->FlushEvents) &&
      lib.Take("SDL_OpenAudioDevice", api->OpenAudioDevice) &&
      lib.Take("SDL_PauseAudioDevice", api->PauseAudioDevice) &&
      lib.Take("SDL_CloseAudioDevice", api->CloseAudioDevice) &&
      lib.Take("SDL_GetAudioDeviceStatus", api->GetAudioDeviceStatus) &&
      lib.Take("SDL_GetNumAudioDevices", api->GetNumAudioDevices) &&
      lib.Take("SDL_GetAudioDeviceName", api->GetAudioDeviceName) && lib.Take("SDL_SetHint", api->SetHint);
  // Nothing of an incomplete table was called: the library may go again.
  if (!complete) return nullptr;
  lib.Keep();
  return api;
}

namespace {

const SdlApi* LoadDefault() {
  // The icon mixers show beside the stream: SDL has no hint for it, but libpulse, which
  // SDL's PulseAudio driver uses, reads extra client properties from the environment.
  // Set before SDL (and so libpulse) is loaded, and only when the user has not set it.
  if (setenv("PULSE_PROP_application.icon_name", "lumarek-qz4", 0) != 0) QZ4_LOG_INFO("setenv failed");
  return LoadSdlApi(QZ4_SDL2_LIBRARY).release();
}

}  // namespace

const SdlApi* DefaultSdlApi() {
  // Loaded once for the process, like the library itself, and never freed: an output
  // closed during the exit's static destruction still finds its functions.
  static const SdlApi* const api = LoadDefault();
  return api;
}

}  // namespace qz4
