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
#include "platform/audio/SoundServer.h"

namespace qz4 {

namespace {
int ClampVolume(int level) { return level < 0 ? 0 : level > 100 ? 100 : level; }
}  // namespace

void CLogMessageSink::ShowMessage(std::u16string_view text, std::u16string_view caption) {
  QZ4_LOG("%s: %s", qz4::ToUtf8(caption).c_str(), qz4::ToUtf8(text).c_str());
}

CEffectPlayer::CEffectPlayer() : CEffectPlayer(&CreateSdlAudioOutput) {}

CEffectPlayer::CEffectPlayer(AudioOutputFactory factory) : m_factory(std::move(factory)), m_findCard(&FindCardOutput) {}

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
  m_active = WantedDevice(true);
  output->SelectDevice(m_active);
  output->SetStreamName(m_streamName);
  m_engine = std::make_unique<CAudioEngine>(std::move(output));
  m_engine->SetGain(VolumeToGain(m_volume));
  m_engine->SetMonitorGain(VolumeToGain(m_monitorVolume));
  OpenMonitor();
  // Open the device now, so that the first click already sounds with the next
  // buffer. Without a device the player still exists; each play tries again and
  // reports the device when it fails.
  if (!m_engine->EnsureOpen()) QZ4_LOG_INFO("audio output not open yet");
  return true;
}

void CEffectPlayer::SetOutputDevice(std::string name) {
  m_automatic = false;
  m_device = std::move(name);
  Route(false);
}

void CEffectPlayer::SetAutomaticOutput() {
  m_automatic = true;
  m_device.clear();
  Route(true);
}

void CEffectPlayer::SetCardIds(std::uint16_t vendorId, std::uint16_t productId) {
  if (vendorId == m_vendorId && productId == m_productId) return;
  m_vendorId = vendorId;
  m_productId = productId;
  m_cardSink.clear();
  Route(true);
}

void CEffectPlayer::SetCardPresent(bool present) {
  m_cardPresent = present;
  if (!present) m_cardSink.clear();
  Route(true);
}

void CEffectPlayer::SetCardOutputFinder(CardOutputFinder finder) { m_findCard = std::move(finder); }

std::string CEffectPlayer::WantedDevice(bool lookAgain) {
  if (!m_automatic) return m_device;
  if (!m_cardPresent) return {};
  if ((lookAgain || m_cardSink.empty()) && m_findCard) m_cardSink = m_findCard(m_vendorId, m_productId);
  return m_cardSink;
}

void CEffectPlayer::Route(bool lookAgain) {
  // Before the player exists there is nothing to look for: creating it does.
  if (!m_engine) return;
  std::string wanted = WantedDevice(lookAgain);
  if (wanted == m_active) return;
  m_active = std::move(wanted);
  if (m_automatic) QZ4_LOG_INFO("automatic output: %s", m_active.empty() ? "the system default" : m_active.c_str());
  m_engine->SelectDevice(m_active);
}

void CEffectPlayer::SetMonitorDevice(std::string name) {
  if (name == m_monitorDevice && (name.empty() || (m_engine && m_engine->MonitorOpen()))) return;
  m_monitorDevice = std::move(name);
  if (m_engine) OpenMonitor();
}

void CEffectPlayer::OpenMonitor() {
  if (m_monitorDevice.empty()) {
    m_engine->SetMonitorOutput(nullptr);
    return;
  }
  std::unique_ptr<IAudioOutput> monitor = m_factory ? m_factory() : nullptr;
  if (!monitor) {
    m_engine->SetMonitorOutput(nullptr);
    return;
  }
  monitor->SelectDevice(m_monitorDevice);
  // A monitor that is gone plays nowhere rather than twice on the default.
  monitor->SetFallbackToDefault(false);
  monitor->SetStreamName(m_monitorStreamName);
  m_engine->SetMonitorOutput(std::move(monitor));
  if (!m_engine->EnsureMonitorOpen()) QZ4_LOG_INFO("monitor output \"%s\" not open", m_monitorDevice.c_str());
}

void CEffectPlayer::SetMonitorVolume(int level) {
  m_monitorVolume = ClampVolume(level);
  if (m_engine) m_engine->SetMonitorGain(VolumeToGain(m_monitorVolume));
}

bool CEffectPlayer::MonitorOpen() const { return m_engine && m_engine->MonitorOpen(); }

void CEffectPlayer::SetStreamNames(std::string main, std::string monitor) {
  m_streamName = std::move(main);
  m_monitorStreamName = std::move(monitor);
}

bool CEffectPlayer::EnsurePlayer() { return m_engine != nullptr || CreatePlayer(); }

void CEffectPlayer::Show(std::u16string_view text) { m_sink->ShowMessage(text, kCaptionPrompt); }

bool CEffectPlayer::Start(std::unique_ptr<ISampleSource> source) {
  // The card's output is looked for again when it was not found yet, or when the
  // output was lost (its sink may be the one that went).
  Route(!m_engine->IsOpen());
  // Opening a new stream closes the old one, whether or not the new one plays.
  if (!source || !m_engine->EnsureOpen()) {
    m_engine->Stop();
    return false;
  }
  // The monitor's failure is its own: logged, tried again at the next play.
  if (!m_monitorDevice.empty() && !m_engine->EnsureMonitorOpen())
    QZ4_LOG_INFO("monitor output \"%s\" not open", m_monitorDevice.c_str());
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
