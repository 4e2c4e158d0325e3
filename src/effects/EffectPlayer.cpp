#include "effects/EffectPlayer.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "audio/player/AudioEngine.h"
#include "audio/player/Gain.h"
#include "audio/player/Sources.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Tick.h"
#include "platform/audio/SdlAudioOutput.h"

namespace qz4 {

namespace {
int ClampVolume(int level) { return level < 0 ? 0 : level > 100 ? 100 : level; }
}  // namespace

void CLogMessageSink::ShowMessage(std::u16string_view text, std::u16string_view caption) {
  QZ4_LOG("%s: %s", qz4::ToUtf8(caption).c_str(), qz4::ToUtf8(text).c_str());
}

CEffectPlayer::CEffectPlayer() : CEffectPlayer(&CreateSdlAudioOutput) {}

CEffectPlayer::CEffectPlayer(AudioOutputFactory factory) : m_factory(std::move(factory)) {}

CEffectPlayer::~CEffectPlayer() = default;

void CEffectPlayer::SetResourceModule(ClipLookup lookup) { m_lookup = std::move(lookup); }

void CEffectPlayer::SetMessageSink(IPlayerMessageSink* sink) { m_sink = sink != nullptr ? sink : &m_logSink; }

void CEffectPlayer::SetVolumeSaveHook(std::function<void(int)> hook) { m_saveVolume = std::move(hook); }

void CEffectPlayer::LoadVolume(int level) {
  m_volume = ClampVolume(level);
  if (m_engine) m_engine->SetGain(VolumeToGain(m_volume));
}

bool CEffectPlayer::CreatePlayer() {
  std::unique_ptr<IAudioOutput> output = m_factory ? m_factory() : nullptr;
  if (!output) {
    QZ4_LOG("no audio output available");
    return false;
  }
  output->SelectDevice(m_device);
  m_engine = std::make_unique<CAudioEngine>(std::move(output));
  m_engine->SetGain(VolumeToGain(m_volume));
  // Open the device now, so that the first click already sounds with the next
  // buffer. Without a device the player still exists; each play tries again and
  // reports the device when it fails.
  if (!m_engine->EnsureOpen()) QZ4_LOG_INFO("audio output not open yet");
  return true;
}

void CEffectPlayer::SetOutputDevice(std::string name) {
  if (name == m_device) return;
  m_device = std::move(name);
  if (m_engine) m_engine->SelectDevice(m_device);
}

bool CEffectPlayer::EnsurePlayer() { return m_engine != nullptr || CreatePlayer(); }

void CEffectPlayer::Show(std::u16string_view text) { m_sink->ShowMessage(text, kCaptionPrompt); }

bool CEffectPlayer::Start(std::unique_ptr<ISampleSource> source) {
  // Opening a new stream closes the old one, whether or not the new one plays.
  if (!source || !m_engine->EnsureOpen()) {
    m_engine->Stop();
    return false;
  }
  const std::uint32_t length = source->LengthMs();
  m_engine->Play(std::move(source));
  m_clipLength = length;
  m_clipStartTick = qz4::TickCount();
  return true;
}

bool CEffectPlayer::PlayClipResource(const char16_t* key) {
  if (!m_lookup || key == nullptr) return false;
  if (!EnsurePlayer()) return false;
  ClipBytes clip = m_lookup(key);
  if (!clip.data) {
    Show(kMsgNoResource);
    return false;
  }
  if (clip.size == 0) return false;  // there, but nothing to play: silently
  if (!Start(OpenWavImage(std::move(clip.data), clip.size, m_engine->Rate()))) {
    Show(kMsgDeviceInvalid);
    return false;
  }
  return true;
}

bool CEffectPlayer::PlayClipFile(std::u16string_view path) {
  if (!EnsurePlayer()) return false;
  // A path with an embedded zero would name a different file once handed to the
  // system; such a path names no file of ours.
  struct stat st {};
  const std::string utf8 = qz4::ToUtf8(path);
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos || ::stat(utf8.c_str(), &st) != 0) {
    Show(kMsgFileLost);
    return false;
  }
  // A FIFO or a device would block or never end: refused before anything opens it.
  if (!S_ISREG(st.st_mode)) {
    QZ4_LOG_INFO("%s is not a regular file", utf8.c_str());
    Show(kMsgFileInvalid);
    return false;
  }
  if (!Start(OpenAudioFile(utf8, m_engine->Rate()))) {
    Show(kMsgFileInvalid);
    return false;
  }
  return true;
}

void CEffectPlayer::StopPlayback() {
  if (!m_engine) return;
  m_engine->Stop();
  m_clipLength = 0;
  m_clipStartTick = 0;
}

void CEffectPlayer::SetVolume(int level) {
  m_volume = ClampVolume(level);
  if (m_engine) m_engine->SetGain(VolumeToGain(m_volume));
  if (m_saveVolume) m_saveVolume(m_volume);
}

bool CEffectPlayer::IsSounding() const { return m_engine && m_engine->IsPlaying(); }

std::uint32_t CEffectPlayer::PositionMs() const {
  if (!m_engine) return 0;
  const std::uint64_t ms = m_engine->PlayedFrames() * 1000u / static_cast<unsigned>(m_engine->Rate());
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

}  // namespace qz4
