#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "effects/ClipPack.h"
#include "platform/audio/AudioOutput.h"

namespace qz4 {

class CAudioEngine;
class ISampleSource;

// The player's messages, in the program's source language; the window layer
// translates them when it shows them.
inline constexpr std::u16string_view kMsgNoResource = u"播放失败，未找到资源！";
inline constexpr std::u16string_view kMsgDeviceInvalid = u"播放失败，请确认播放设备有效！";
inline constexpr std::u16string_view kMsgFileLost = u"播放的文件已经丢失";
inline constexpr std::u16string_view kMsgFileInvalid = u"播放失败，请确认播放设备和播放的文件有效！";
inline constexpr std::u16string_view kCaptionPrompt = u"提示";

// Where the player's messages go. The window layer shows them in a message box; the
// default writes them to the log.
class IPlayerMessageSink {
 public:
  virtual ~IPlayerMessageSink() = default;
  virtual void ShowMessage(std::u16string_view text, std::u16string_view caption) = 0;
};

class CLogMessageSink final : public IPlayerMessageSink {
 public:
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override;
};

// Plays one effect at a time: built-in clips from memory, custom effects from their
// files. Keeps the volume and the timing of the clip now playing. UI thread only.
class CEffectPlayer {
 public:
  // Output through SDL on the default device.
  CEffectPlayer();
  // Output made by `factory` when the player is created; a factory that returns
  // null makes creation fail.
  explicit CEffectPlayer(AudioOutputFactory factory);
  ~CEffectPlayer();
  CEffectPlayer(const CEffectPlayer&) = delete;
  CEffectPlayer& operator=(const CEffectPlayer&) = delete;

  // Where built-in clips are found (the program's: PackLookup(pack)); until set,
  // PlayClipResource fails silently. The player holds a clip's bytes while it plays.
  void SetResourceModule(ClipLookup lookup);
  // Null restores the default sink (the log). The sink must outlive the player.
  void SetMessageSink(IPlayerMessageSink* sink);
  // Called by SetVolume with the new level, to write it to the settings file.
  void SetVolumeSaveHook(std::function<void(int)> hook);
  // The level read from the settings at start-up: kept, not written back.
  void LoadVolume(int level);

  // The output device by name, empty for the system default; used from the next open,
  // or at once when the device is open (a playing clip goes on there).
  void SetOutputDevice(std::string name);
  const std::string& OutputDevice() const { return m_device; }

  bool EnsurePlayer();
  bool PlayClipResource(const char16_t* key);
  bool PlayClipFile(std::u16string_view path);
  void StopPlayback();
  void SetVolume(int level);

  int Volume() const { return m_volume; }
  bool HasPlayer() const { return m_engine != nullptr; }
  std::uint32_t ClipLength() const { return m_clipLength; }
  std::uint32_t ClipStartTick() const { return m_clipStartTick; }

  // Whether the clip last played still sounds, and how far it has got; for
  // callers that want more than the elapsed-time estimate (the command line).
  bool IsSounding() const;
  std::uint32_t PositionMs() const;

  // The engine, once created; for diagnostics and benchmarks.
  CAudioEngine* Engine() { return m_engine.get(); }

 private:
  bool CreatePlayer();
  void Show(std::u16string_view text);
  bool Start(std::unique_ptr<ISampleSource> source);

  AudioOutputFactory m_factory;
  std::unique_ptr<CAudioEngine> m_engine;
  ClipLookup m_lookup;
  CLogMessageSink m_logSink;
  IPlayerMessageSink* m_sink = &m_logSink;
  std::function<void(int)> m_saveVolume;
  std::string m_device;  // empty: the system default
  int m_volume = 50;
  std::uint32_t m_clipLength = 0;
  std::uint32_t m_clipStartTick = 0;
};

}  // namespace qz4
