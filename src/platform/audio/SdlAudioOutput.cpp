#include "platform/audio/SdlAudioOutput.h"

#include <SDL2/SDL.h>

#include "base/Log.h"

namespace qz4 {

CSdlAudioOutput::~CSdlAudioOutput() { Close(); }

bool CSdlAudioOutput::Open(const AudioOutputFormat& format, IAudioRenderer* renderer) {
  if (m_device != 0) return true;
  if (renderer == nullptr || format.rate <= 0 || format.channels <= 0 || format.channels > 8 ||
      format.bufferFrames <= 0 || format.bufferFrames > 65535)
    return false;
  // The audio subsystem is reference counted by SDL, so several outputs may coexist.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    QZ4_LOG("SDL audio init failed: %s", SDL_GetError());
    return false;
  }
  m_subsystem = true;
  m_renderer = renderer;
  m_channels = format.channels;

  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = format.rate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = static_cast<Uint16>(format.bufferFrames);
  want.callback = &CSdlAudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have;
  SDL_zero(have);
  // No allowed changes: SDL converts our stream to the device's format itself.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    QZ4_LOG("no audio output device: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystem = false;
    m_renderer = nullptr;
    return false;
  }
  m_device = device;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void CSdlAudioOutput::Close() {
  if (m_device != 0) {
    // Joins SDL's audio thread: no callback runs after this.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
  }
  if (m_subsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystem = false;
  }
  m_renderer = nullptr;
}

bool CSdlAudioOutput::IsOpen() const { return m_device != 0; }

void CSdlAudioOutput::Callback(void* user, unsigned char* stream, int len) {
  auto* self = static_cast<CSdlAudioOutput*>(user);
  const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self->m_channels);
  if (len <= 0) return;
  const std::size_t frames = static_cast<std::size_t>(len) / frameBytes;
  if (frames * frameBytes != static_cast<std::size_t>(len)) SDL_memset(stream, 0, static_cast<std::size_t>(len));
  self->m_renderer->Render(reinterpret_cast<float*>(stream), frames);
}

std::unique_ptr<IAudioOutput> CreateSdlAudioOutput() { return std::make_unique<CSdlAudioOutput>(); }

}  // namespace qz4
