#include "platform/audio/SdlLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

#include "base/Log.h"
#include "base/LoadedSymbol.h"

namespace qz4 {

namespace {

template <typename Fn>
bool Take(void* handle, const char* name, Fn& fn) {
  return TakeSymbol(handle, "the SDL2 library", name, fn);
}

}  // namespace

std::unique_ptr<const SdlApi> LoadSdlApi(const char* library) {
  // RTLD_NODELETE: the table's pointers must outlive any handle we might drop.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = dlerror();
    QZ4_LOG("no sound output: SDL2 cannot be loaded (%s)", why != nullptr ? why : library);
    return nullptr;
  }
  auto api = std::make_unique<SdlApi>();
  const bool complete =
      Take(handle, "SDL_GetError", api->GetError) && Take(handle, "SDL_InitSubSystem", api->InitSubSystem) &&
      Take(handle, "SDL_QuitSubSystem", api->QuitSubSystem) && Take(handle, "SDL_AddEventWatch", api->AddEventWatch) &&
      Take(handle, "SDL_DelEventWatch", api->DelEventWatch) && Take(handle, "SDL_FlushEvents", api->FlushEvents) &&
      Take(handle, "SDL_OpenAudioDevice", api->OpenAudioDevice) &&
      Take(handle, "SDL_PauseAudioDevice", api->PauseAudioDevice) &&
      Take(handle, "SDL_CloseAudioDevice", api->CloseAudioDevice) &&
      Take(handle, "SDL_GetAudioDeviceStatus", api->GetAudioDeviceStatus) &&
      Take(handle, "SDL_GetNumAudioDevices", api->GetNumAudioDevices) &&
      Take(handle, "SDL_GetAudioDeviceName", api->GetAudioDeviceName) && Take(handle, "SDL_SetHint", api->SetHint);
  // Nothing of it was called: the library may go again.
  if (!complete) {
    if (dlclose(handle) != 0) QZ4_LOG("dlclose(%s) failed", library);
    return nullptr;
  }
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
