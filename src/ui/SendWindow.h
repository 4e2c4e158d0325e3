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

// Shows a message box with one OK button, owned by `owner`, and returns when it is closed.
// Texts are the source texts; the box translates them.
using ShowMessageFn = std::function<void(QWidget* owner, std::u16string_view text, std::u16string_view caption)>;

// The message for an outcome of preparing a load that ends it (or, for kTruncated, that
// the user reads before the transfer); an empty text for the others.
struct LoadMessage {
  std::u16string_view text;
  std::u16string_view caption;
};
LoadMessage MessageOf(PrepareResult result);

// The small modal window that loads one effect into a key of the card, built from
// "LAYOUT:XML_SENDDATA". Its download job chooses the sample (Prepare, before the window
// is shown): a built-in clip is sent as stored; an MP3 is decoded first (the decoder's
// event arrives through the notify center), the user is told when the sound was cut to
// what the key holds, then the device sample is sent. The transfer runs on the job's
// worker; its events move the progress control "mood_effect". The window ends only when
// the transfer ends or cannot start: its frame's close, Escape, Enter and its buttons do
// nothing. A failure closes it and shows its message.
//
// UI thread only. The notify center and the manager must outlive the window.
class SendWindow final : public SHostWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_SENDDATA";
  static constexpr const char* kProgressName = "mood_effect";
  // The line that says what goes where: "<effect> → <key>", as the effect menu names the key.
  static constexpr const char* kTargetName = "txt_target";

  SendWindow(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt& manager, const EffectRecord& record,
             std::uint16_t keyNumber, ClipLookup clips);
  ~SendWindow() override;

  // Chooses the sample; before the window is run. kReady and kDecoding go on in the
  // window; any other result is the load's end, to be told (MessageOf) without a window.
  PrepareResult Prepare();

  bool IsBuiltIn() const { return m_record.kind == kEffectBuiltIn; }
  std::uint16_t KeyNumber() const { return m_keyNumber; }
  SProgress* ProgressControl() const { return m_progress; }
  // "<effect> → <key>" in the current language ("出场音效 → 按键A", "Come to the stage → Button A").
  QString TargetText() const;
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
  void OnDecoderStatus(const EventDecoderFinsh& status);
  void StartTransfer();
  // Ends the window, then shows the message (none when `text` is empty).
  void Finish(std::u16string_view text, std::u16string_view caption);
  void Show(std::u16string_view text, std::u16string_view caption);

  SNotifyCenter& m_notify;
  ICommDeviceMgmt& m_manager;
  CDownloadJob m_job;
  const EffectRecord m_record;
  const std::uint16_t m_keyNumber;
  const ClipLookup m_clips;
  PrepareResult m_prepared = PrepareResult::kNoSample;  // until Prepare
  SProgress* m_progress = nullptr;
  bool m_initialised = false;
  bool m_decoded = false;  // the decoder's one event has been handled
  ShowMessageFn m_show;
  std::vector<std::uint64_t> m_tokens;
};

// What the panel runs for the commands 100, 101 and 102: with no open manager it shows
// "未连接设备"; otherwise the window's job chooses the sample, and when there is one the
// window runs: for a custom effect owned by `host`, for a built-in one by the active
// window. A load that ends before (a clip that cannot be found: "未找到声音资源", a file
// that is gone: "播放的文件已经丢失", a decode that cannot start) shows its message
// without a window. Returns the window's end code, or -1 when no window was opened.
int LoadEffectToDeviceKey(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt* manager, const ClipLookup& clips,
                          QWidget* host, const EffectRecord& record, std::uint16_t keyNumber,
                          const ShowMessageFn& show = {});

}  // namespace qz4
