#pragma once

#include <SDL2/SDL.h>

#include <memory>

namespace qz4 {

// The SDL2 functions the output uses, taken from the library at first use rather than
// linked: SDL brings some 36 sound-system and display libraries with it, and loading
// them at start would slow every start of the program for a device that opens only at
// the first click.
//
// Threads: LoadSdlApi and DefaultSdlApi may be called from any thread. The default table
// is loaded once and never changed or unloaded, so its pointers stay valid for the life
// of the process.
struct SdlApi {
  decltype(&::SDL_GetError) GetError = nullptr;
  decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&::SDL_AddEventWatch) AddEventWatch = nullptr;
  decltype(&::SDL_DelEventWatch) DelEventWatch = nullptr;
  decltype(&::SDL_FlushEvents) FlushEvents = nullptr;
  decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&::SDL_GetAudioDeviceStatus) GetAudioDeviceStatus = nullptr;
  decltype(&::SDL_GetNumAudioDevices) GetNumAudioDevices = nullptr;
  decltype(&::SDL_GetAudioDeviceName) GetAudioDeviceName = nullptr;
  decltype(&::SDL_SetHint) SetHint = nullptr;
};

// Loads `library` (a file name the dynamic loader looks up, or a path) and takes every
// function above from it. Null, with one log line, when the library is missing or lacks
// one of them: a partial table would fail later, at a call. The library stays loaded
// for the rest of the process (SDL may leave threads and handlers behind).
std::unique_ptr<const SdlApi> LoadSdlApi(const char* library);

// The system's SDL2 (the name the build chose), loaded at the first call; null when it
// cannot be loaded, and then on every later call too.
const SdlApi* DefaultSdlApi();

}  // namespace qz4
