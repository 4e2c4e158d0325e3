#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HidDevice/DownloadJob.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectPlayer.h"
#include "kit/HostWnd.h"

class QWidget;

namespace qz4 {

class SNotifyCenter;
class SProgress;

// The texts of a download into a device key, as the resources and translators carry them.
inline constexpr std::u16string_view kMsgDisconnected = u"未连接设备";
inline constexpr std::u16string_view kMsgNoSoundResource = u"未找到声音资源";
inline constexpr std::u16string_view kMsgDecodeFailed = u"特效解码失败";
inline constexpr std::u16string_view kMsgThreadFailed = u"创建线程失败";
inline constexpr std::u16string_view kMsgSaveFailed = u"下载特效失败";
inline constexpr std::u16string_view kMsgKeyHoldsFifteenSeconds =
    u"由于声卡容量限制，加载到声卡里的音频文件只保留了前15秒钟的内容！";
inline constexpr std::u16string_view kCaptionError = u"错误";

// Shows a message box with one OK button, owned by `owner`, and returns when it is closed.
// Texts are the source texts; the box translates them.
using ShowMessageFn = std::function<void(QWidget* owner, std::u16string_view text, std::u16string_view caption)>;

// The small modal window that loads one effect into a key of the card, built from
// "LAYOUT:XML_SENDDATA". Sample mode sends a given sample as it is (a built-in clip as
// stored); file mode decodes an MP3 first (the decoder's event arrives through the
// notify center), tells the user when the sound was cut to what the key holds, then
// sends the device sample. The transfer runs on the download job's worker; its events
// move the progress control "mood_effect". The window ends only when the transfer ends
// or cannot start: its frame's close, Escape, Enter and its buttons do nothing. A
// failure closes it and shows its message.
//
// UI thread only. The notify center and the manager must outlive the window; the sample
// of sample mode must outlive it too.
class SendWindow final : public SHostWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_SENDDATA";
  static constexpr const char* kProgressName = "mood_effect";

  // Sample mode.
  SendWindow(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt& manager, const std::uint8_t* sample,
             std::uint32_t length, std::uint16_t keyNumber);
  // File mode.
  SendWindow(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt& manager, std::u16string mp3Path,
             std::uint16_t keyNumber);
  ~SendWindow() override;

  bool IsSampleMode() const { return m_sampleMode; }
  std::uint16_t KeyNumber() const { return m_keyNumber; }
  SProgress* ProgressControl() const { return m_progress; }
  const CDownloadJob& Job() const { return m_job; }

  // Before the window is created. Tests pass short tries and a box that does not wait.
  void SetTimings(const TransferTimings& timings) { m_job.SetTimings(timings); }
  void SetMessageBox(ShowMessageFn show) { m_show = std::move(show); }

 protected:
  void OnInitDialog() override;
  bool OnEvent(EventArgs& e) override;
  void OnClose() override {}  // the frame's close is swallowed
  void keyPressEvent(QKeyEvent* e) override;

 private:
  SendWindow(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt& manager, std::uint16_t keyNumber,
             bool sampleMode);
  void Subscribe();
  void OnDecoderStatus(const EventDecoderFinsh& status);
  void StartTransfer(const std::uint8_t* sample, std::uint32_t length);
  // Ends the window, then shows the message (none when `text` is empty).
  void Finish(std::u16string_view text, std::u16string_view caption);
  void Show(std::u16string_view text, std::u16string_view caption);

  SNotifyCenter& m_notify;
  ICommDeviceMgmt& m_manager;
  CDownloadJob m_job;
  const bool m_sampleMode;
  const std::uint16_t m_keyNumber;
  const std::uint8_t* m_sample = nullptr;  // sample mode; not owned
  std::uint32_t m_sampleLength = 0;
  std::u16string m_sourcePath;  // file mode
  SProgress* m_progress = nullptr;
  bool m_decoded = false;  // the decoder's one event has been handled
  ShowMessageFn m_show;
  std::vector<std::uint64_t> m_tokens;
};

// The menu command of a device key (100, 101, 102) → key number 1, 2, 3; 0 for others.
std::uint16_t DeviceKeyOfCommand(int command);

// What the panel runs for the commands 100, 101 and 102: with no open manager it shows
// "未连接设备"; a custom effect opens the window in file mode owned by `host`; a built-in
// effect's clip (as stored, through `clips`) opens it in sample mode, owned by the active
// window; a clip that cannot be found shows "未找到声音资源". Returns the window's end code,
// or -1 when no window was opened.
int LoadEffectToDeviceKey(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt* manager, const ClipLookup& clips,
                          QWidget* host, const EffectRecord& record, std::uint16_t keyNumber,
                          const ShowMessageFn& show = {});

}  // namespace qz4
