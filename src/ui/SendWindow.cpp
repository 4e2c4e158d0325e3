#include "ui/SendWindow.h"

#include <QApplication>
#include <QKeyEvent>

#include "base/Log.h"
#include "base/Text.h"
#include "kit/MessageBox.h"
#include "kit/NotifyCenter.h"
#include "kit/Progress.h"

namespace qz4 {

namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SendWindow::SendWindow(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt& manager, std::uint16_t keyNumber,
                       bool sampleMode)
    : SHostWnd(app, kLayout),
      m_notify(notify),
      m_manager(manager),
      m_job(notify.Queue(), this),
      m_sampleMode(sampleMode),
      m_keyNumber(keyNumber) {}

SendWindow::SendWindow(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt& manager, const std::uint8_t* sample,
                       std::uint32_t length, std::uint16_t keyNumber)
    : SendWindow(app, notify, manager, keyNumber, true) {
  m_sample = sample;
  m_sampleLength = length;
}

SendWindow::SendWindow(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt& manager, std::u16string mp3Path,
                       std::uint16_t keyNumber)
    : SendWindow(app, notify, manager, keyNumber, false) {
  m_sourcePath = std::move(mp3Path);
}

SendWindow::~SendWindow() {
  for (const std::uint64_t token : m_tokens) m_notify.Unsubscribe(token);
  // m_job's destructor waits for a worker that is still on its way out.
}

void SendWindow::Subscribe() {
  auto& n = m_notify;
  m_tokens.push_back(n.Subscribe(EventSendRange::EventID, [this](const CNotifyEvent& e) {
    if (!m_job.IsMine(e) || !m_progress) return;
    const auto total = static_cast<const EventSendRange&>(e).bytes;
    m_progress->SetRange(0, static_cast<int>(total));
    m_progress->SetValue(0);
  }));
  m_tokens.push_back(n.Subscribe(EventSendProgress::EventID, [this](const CNotifyEvent& e) {
    if (m_job.IsMine(e) && m_progress)
      m_progress->SetValue(static_cast<int>(static_cast<const EventSendProgress&>(e).sent));
  }));
  m_tokens.push_back(n.Subscribe(EventSendDone::EventID, [this](const CNotifyEvent& e) {
    if (!m_job.IsMine(e)) return;
    const bool ok = static_cast<const EventSendDone&>(e).result == 0;
    Finish(ok ? std::u16string_view() : kMsgSaveFailed, kCaptionPrompt);
  }));
  if (!m_sampleMode) {
    n.AddEvent(EventDecoderFinsh::EventID, EventDecoderFinsh::kClassName);
    m_tokens.push_back(n.Subscribe(EventDecoderFinsh::EventID, [this](const CNotifyEvent& e) {
      if (m_job.IsMine(e)) OnDecoderStatus(static_cast<const EventDecoderFinsh&>(e));
    }));
  }
}

void SendWindow::OnInitDialog() {
  m_progress = FindChildByName2<SProgress>(kProgressName);
  // Without its bar the window still does its work and ends; it must never wait for ever.
  if (!m_progress) QZ4_LOG("the transfer window has no progress control \"%s\"", kProgressName);
  Subscribe();
  if (m_sampleMode) {
    StartTransfer(m_sample, m_sampleLength);
    return;
  }
  if (!m_job.StartDecode(m_keyNumber, m_sourcePath)) {
    // No decoder event will ever come.
    QZ4_LOG("the decoder cannot start for key %u", static_cast<unsigned>(m_keyNumber));
    Finish(kMsgDecodeFailed, kCaptionPrompt);
  }
}

void SendWindow::OnDecoderStatus(const EventDecoderFinsh& status) {
  if (m_decoded || IsDestroyed()) return;
  m_decoded = true;
  switch (m_job.TakeDecoded(status)) {
    case PrepareResult::kDecodeFailed:
    case PrepareResult::kNoSample:
      Finish(kMsgDecodeFailed, kCaptionPrompt);
      return;
    case PrepareResult::kTruncated:
      // Modal: the transfer starts once the user has read it.
      Show(kMsgKeyHoldsFifteenSeconds, kCaptionPrompt);
      break;
    case PrepareResult::kReady:
      break;
  }
  StartTransfer(m_job.Sample(), m_job.SampleLength());
}

void SendWindow::StartTransfer(const std::uint8_t* sample, std::uint32_t length) {
  if (!m_job.StartTransfer(m_manager, sample, length, m_keyNumber)) Finish(kMsgThreadFailed, kCaptionError);
}

void SendWindow::Finish(std::u16string_view text, std::u16string_view caption) {
  if (IsDestroyed()) return;
  EndDialog(kIdCancel);
  if (!text.empty()) Show(text, caption);
}

void SendWindow::Show(std::u16string_view text, std::u16string_view caption) {
  if (m_show) {
    m_show(this, text, caption);
    return;
  }
  SMessageBox(App(), this, ToQString(text), ToQString(caption), kMbOk);
}

bool SendWindow::OnEvent(EventArgs& e) {
  // The close button and OK/Cancel are consumed: only the transfer ends this window.
  return e.GetID() == EventCmd::kEventId && (e.nameFrom == "btn_close" || e.idFrom == kIdOk || e.idFrom == kIdCancel);
}

void SendWindow::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      e->accept();
      return;
    default:
      SHostWnd::keyPressEvent(e);
  }
}

std::uint16_t DeviceKeyOfCommand(int command) {
  return command >= 100 && command <= 102 ? static_cast<std::uint16_t>(command - 100 + kKeyA) : 0;
}

int LoadEffectToDeviceKey(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt* manager, const ClipLookup& clips,
                          QWidget* host, const EffectRecord& record, std::uint16_t keyNumber,
                          const ShowMessageFn& show) {
  auto tell = [&](std::u16string_view text, std::u16string_view caption) {
    if (show)
      show(host, text, caption);
    else
      SMessageBox(app, host, ToQString(text), ToQString(caption), kMbOk);
  };
  if (manager == nullptr || !manager->IsOpened()) {
    tell(kMsgDisconnected, kCaptionPrompt);
    return -1;
  }
  if (record.kind != kEffectBuiltIn) {
    SendWindow window(app, notify, *manager, std::u16string(FixedView(record.source)), keyNumber);
    if (show) window.SetMessageBox(show);
    return window.DoModal(host);
  }
  // Held here, the clip's bytes stay valid for the whole transfer.
  const ClipBytes clip = clips ? clips(FixedView(record.source)) : ClipBytes{};
  if (!clip.data || clip.size == 0) {
    tell(kMsgNoSoundResource, kCaptionError);
    return -1;
  }
  SendWindow window(app, notify, *manager, clip.data.get(), clip.size, keyNumber);
  if (show) window.SetMessageBox(show);
  QWidget* active = QApplication::activeWindow();
  return window.DoModal(active != nullptr ? active : host);
}

}  // namespace qz4
