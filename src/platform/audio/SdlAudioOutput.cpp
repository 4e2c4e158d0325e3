#include "platform/audio/SdlAudioOutput.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "platform/audio/SdlLibrary.h"

namespace qz4 {

namespace {

// The sound-server drivers connect when the subsystem starts, under the application
// name: it must be set before every start.
void NameTheProgram(const SdlApi& sdl) {
  sdl.SetHint(SDL_HINT_APP_NAME, kAudioAppName);
  sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kAudioAppName);
}

std::vector<std::string> ListOutputDevices(const SdlApi& sdl) {
  std::vector<std::string> names;
  NameTheProgram(sdl);
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
    QZ4_LOG_INFO("SDL audio init failed: %s", sdl.GetError());
    return names;
  }
  // Asking for the count is what makes SDL look at the devices again.
  const int count = sdl.GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = sdl.GetAudioDeviceName(i, 0);
    if (name != nullptr && name[0] != '\0' && std::find(names.begin(), names.end(), name) == names.end())
      names.emplace_back(name);
  }
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

}  // namespace

CSdlAudioOutput::~CSdlAudioOutput() { Close(); }

bool CSdlAudioOutput::Open(const AudioOutputFormat& format, IAudioRenderer* renderer) {
  if (IsOpen()) return true;
  const bool reopening = m_device != 0;
  // The device went away: let go of it and start again (the line saying so comes below).
  if (reopening) Close();
  if (renderer == nullptr || format.rate <= 0 || format.channels <= 0 || format.channels > 8 ||
      format.bufferFrames <= 0 || format.bufferFrames > 65535)
    return false;
  if (m_sdl == nullptr) m_sdl = DefaultSdlApi();
  if (m_sdl == nullptr) return false;  // said once, by the loader
  const SdlApi& sdl = *m_sdl;
  // The audio subsystem (with the events it brings) is reference counted by SDL, so
  // several outputs may coexist.
  NameTheProgram(sdl);
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
    QZ4_LOG("SDL audio init failed: %s", sdl.GetError());
    return false;
  }
  m_subsystem = true;
  m_renderer = renderer;
  m_channels = format.channels;
  m_lost.store(false);
  // Watching before the device opens, so a loss in its first buffers is not missed.
  sdl.AddEventWatch(&CSdlAudioOutput::OnEvent, this);
  m_watching = true;

  SDL_AudioSpec want{};
  want.freq = format.rate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = static_cast<Uint16>(format.bufferFrames);
  want.callback = &CSdlAudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID device = 0;
  // Read by SDL's sound-server drivers when the device opens; hints are process-wide,
  // and every output opens on the owner thread, so each open gets its own name.
  sdl.SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, m_streamName.empty() ? nullptr : m_streamName.c_str());
  const char* instead = m_fallback ? "; playing on the system default" : "";
  if (!m_selected.empty()) {
    // One line for a chosen device that is not there; the choice itself stays, so the
    // device is taken again once it is back.
    const std::vector<std::string> listed = ListOutputDevices(sdl);
    if (std::find(listed.begin(), listed.end(), m_selected) == listed.end()) {
      QZ4_LOG_INFO("audio output device \"%s\" has gone away%s", m_selected.c_str(), instead);
    } else if ((device = OpenDevice(m_selected.c_str(), &want, &have)) == 0) {
      QZ4_LOG_INFO("audio output device \"%s\" does not open (%s)%s", m_selected.c_str(), sdl.GetError(), instead);
    }
  } else if (reopening) {
    QZ4_LOG_INFO("audio output device lost; opening the default device again");
  }
  if (device == 0 && (m_fallback || m_selected.empty())) device = OpenDevice(nullptr, &want, &have);
  if (device == 0) {
    if (m_fallback || m_selected.empty()) QZ4_LOG("no audio output device: %s", sdl.GetError());
    Close();
    return false;
  }
  m_device.store(device);
  sdl.PauseAudioDevice(device, 0);
  return true;
}

unsigned CSdlAudioOutput::OpenDevice(const char* name, const void* want, void* have) {
  // No allowed changes: SDL converts our stream to the device's format itself.
  return m_sdl->OpenAudioDevice(name, 0, static_cast<const SDL_AudioSpec*>(want), static_cast<SDL_AudioSpec*>(have), 0);
}

void CSdlAudioOutput::Close() {
  if (const SDL_AudioDeviceID device = m_device.exchange(0); device != 0) {
    // Joins SDL's audio thread: no callback runs after this.
    m_sdl->CloseAudioDevice(device);
  }
  if (m_watching) {
    // Once this returns no watch call is running or will run.
    m_sdl->DelEventWatch(&CSdlAudioOutput::OnEvent, this);
    m_watching = false;
  }
  if (m_subsystem) {
    // Nothing in the program reads SDL's event queue: drop the device events it gathered.
    m_sdl->FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
    m_sdl->QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystem = false;
  }
  m_lost.store(false);
  m_renderer = nullptr;
}

bool CSdlAudioOutput::IsOpen() const {
  const SDL_AudioDeviceID device = m_device.load();
  if (device == 0 || m_lost.load()) return false;
  // A device lost before its id was known here shows as stopped.
  return m_sdl->GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED;
}

int CSdlAudioOutput::OnEvent(void* user, SDL_Event* event) {
  auto* self = static_cast<CSdlAudioOutput*>(user);
  if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
      event->adevice.which == self->m_device.load())
    self->m_lost.store(true);
  return 0;
}

void CSdlAudioOutput::Callback(void* user, unsigned char* stream, int len) {
  auto* self = static_cast<CSdlAudioOutput*>(user);
  const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self->m_channels);
  if (len <= 0) return;
  const std::size_t frames = static_cast<std::size_t>(len) / frameBytes;
  if (frames * frameBytes != static_cast<std::size_t>(len)) std::memset(stream, 0, static_cast<std::size_t>(len));
  self->m_renderer->Render(reinterpret_cast<float*>(stream), frames);
}

std::unique_ptr<IAudioOutput> CreateSdlAudioOutput() { return std::make_unique<CSdlAudioOutput>(); }

void PreloadSdl() { DefaultSdlApi(); }

std::vector<std::string> ListSdlOutputDevices() {
  const SdlApi* sdl = DefaultSdlApi();
  return sdl != nullptr ? ListOutputDevices(*sdl) : std::vector<std::string>{};
}

}  // namespace qz4
