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

// Finds the card's own playback output by its USB ids: the device name to open, empty
// when the card has none now (or no sound server answers). Bounded in time.
using CardOutputFinder = std::function<std::string(std::uint16_t vendorId, std::uint16_t productId)>;

// The stream names mixers show, by the program's source language.
inline constexpr const char* kStreamName = "音效";
inline constexpr const char* kMonitorStreamName = "音效（监听）";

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
  // or at once when the device is open (a playing clip goes on there). A choice by
  // name (or of the system default) ends the automatic mode.
  void SetOutputDevice(std::string name);
  const std::string& OutputDevice() const { return m_device; }
  // Automatic output (the default): the card's own output while the card is present
  // and its output is found, else the system default. Switches at once like a choice.
  void SetAutomaticOutput();
  bool IsAutomaticOutput() const { return m_automatic; }
  // The card's USB ids, and whether it is connected now (the device stack's presence).
  // In automatic mode a change moves the output at once, mid-clip. While the card is
  // present but its output is not found yet (the sound server adds it a moment after the
  // card appears), every play looks again.
  void SetCardIds(std::uint16_t vendorId, std::uint16_t productId);
  void SetCardPresent(bool present);
  // Replaces the sound-server lookup (tests).
  void SetCardOutputFinder(CardOutputFinder finder);
  // The device the player plays on or will open next (empty: the system default).
  const std::string& ActiveOutputDevice() const { return m_active; }

  // A second output playing every effect with the first: by name, empty for none.
  // Opened at once when the player exists, else with it; one that fails is logged and
  // tried again at the next play, and never stops the main output.
  void SetMonitorDevice(std::string name);
  const std::string& MonitorDevice() const { return m_monitorDevice; }
  // The monitor's own level, 0..100 (the same curve as the volume), on top of the volume.
  void SetMonitorVolume(int level);
  int MonitorVolume() const { return m_monitorVolume; }
  bool MonitorOpen() const;

  // The names mixers list the two streams under (the translated kStreamName and
  // kMonitorStreamName); taken at the next open.
  void SetStreamNames(std::string main, std::string monitor);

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
  // The device the output should be on now; looks for the card's output when needed.
  std::string WantedDevice(bool lookAgain);
  void Route(bool lookAgain);
  void OpenMonitor();

  AudioOutputFactory m_factory;
  std::unique_ptr<CAudioEngine> m_engine;
  ClipLookup m_lookup;
  CLogMessageSink m_logSink;
  IPlayerMessageSink* m_sink = &m_logSink;
  std::function<void(int)> m_saveVolume;
  std::string m_device;  // the choice by name; empty: the system default
  bool m_automatic = true;
  std::string m_active;    // what the output is set to
  std::string m_cardSink;  // the card's output while found
  CardOutputFinder m_findCard;
  std::uint16_t m_vendorId = 0x1209;
  std::uint16_t m_productId = 0x0001;
  bool m_cardPresent = false;
  std::string m_monitorDevice;
  int m_monitorVolume = 100;
  std::string m_streamName = kStreamName;
  std::string m_monitorStreamName = kMonitorStreamName;
  int m_volume = 50;
  std::uint32_t m_clipLength = 0;
  std::uint32_t m_clipStartTick = 0;
};

}  // namespace qz4
