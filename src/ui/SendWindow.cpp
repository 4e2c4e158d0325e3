/*
 * Loads one effect into a device key behind a modal window that reports progress.
 * LoadEffectToDeviceKey checks the device, builds the window, calls Prepare and runs the window
 * only if a sample is ready or being decoded. OnInitDialog then starts the transfer at once or
 * leaves that to OnDecoderStatus. The job reports back through notify center events, which the
 * constructor's subscriptions turn into progress and finally into Finish. Prepare must come before
 * the window is run, because OnInitDialog branches on the result it stored.
 */
#include "ui/SendWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <iterator>

#include "base/Log.h"
#include "base/Text.h"
#include "kit/App.h"
#include "kit/MessageBox.h"
#include "kit/NotifyCenter.h"
#include "kit/Progress.h"

namespace qz4 {

namespace {

// The length is passed explicitly because a string view need not end in a zero.
QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// kReady and kDecoding fall out of the switch and give two empty views, so callers test
// text.empty() to see whether there is something to tell.
LoadMessage MessageOf(PrepareResult result) {
  switch (result) {
    case PrepareResult::kNoSoundResource:
      return {kMsgNoSoundResource, kCaptionError};
    case PrepareResult::kFileLost:
      return {kMsgFileLost, kCaptionPrompt};
    case PrepareResult::kDecodeFailed:
    case PrepareResult::kNoSample:
      return {kMsgDecodeFailed, kCaptionPrompt};
    case PrepareResult::kTruncated:
      return {kMsgKeyHoldsFifteenSeconds, kCaptionPrompt};
    case PrepareResult::kReady:
    case PrepareResult::kDecoding:
      break;
  }
  return {};
}

SendWindow::SendWindow(SApplication& app, SNotifyCenter& notify, ICommDeviceMgmt& manager, const EffectRecord& record,
                       std::uint16_t keyNumber, ClipLookup clips)
    : SHostWnd(app, kLayout),
      m_notify(notify),
      m_manager(manager),
      m_job(notify.Queue(), this),
      m_record(record),
      m_keyNumber(keyNumber),
      m_clips(std::move(clips)) {
  // Subscribed before anything can be posted: an event nobody listens to is dropped.
  auto& n = m_notify;
  // The notify center is shared, so each handler first asks the job whether the event is its own;
  // without that, another job's events would move this bar or close this window.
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
    // Result 0 closes the window silently, since Finish shows no box for an empty text; any other
    // value closes it with kMsgSaveFailed.
    const bool ok = static_cast<const EventSendDone&>(e).result == 0;
    Finish(ok ? std::u16string_view() : kMsgSaveFailed, kCaptionPrompt);
  }));
  n.AddEvent(EventDecoderFinsh::EventID, EventDecoderFinsh::kClassName);
  m_tokens.push_back(n.Subscribe(EventDecoderFinsh::EventID, [this](const CNotifyEvent& e) {
    if (m_job.IsMine(e)) OnDecoderStatus(static_cast<const EventDecoderFinsh&>(e));
  }));
}

SendWindow::~SendWindow() {
  // The handlers capture this, so they are removed while all members still exist; m_job is
  // destroyed only after this body has run.
  for (const std::uint64_t token : m_tokens) m_notify.Unsubscribe(token);
  // m_job's destructor waits for a worker that is still on its way out.
}

PrepareResult SendWindow::Prepare() {
  // Clearing the flag lets OnDecoderStatus handle one decoder event for this preparation.
  m_decoded = false;
  m_prepared = m_job.PrepareEffect(m_record, m_keyNumber, m_clips);
  return m_prepared;
}

QString SendWindow::TargetText() const {
  // The key as the effect menu names it; a user's own effect keeps its name untranslated.
  // The line is made of translated parts, so the control finds nothing more to translate.
  static constexpr const char16_t* kKeys[] = {u"按键A", u"按键B", u"按键C"};
  // Keys 1 to 3 map to indexes 0 to 2 of kKeys, so key 2 is named by kKeys[1]. Any other number, 0
  // included, is shown as plain digits instead of reading outside the table.
  const QString key = m_keyNumber >= 1 && m_keyNumber <= 3
                          ? App().Tr(TrContext(), QString::fromUtf16(kKeys[m_keyNumber - 1]))
                          : QString::number(m_keyNumber);
  // The name is a fixed array that may be filled to its last element without a zero, so the scan
  // is bounded by the array size as well.
  std::size_t length = 0;
  while (length < std::size(m_record.name) && m_record.name[length] != 0) ++length;
  const QString name = ToQString(std::u16string_view(m_record.name, length));
  const QString effect = IsBuiltIn() ? App().Tr(TrContext(), name) : name;
  return QStringLiteral("%1 \u2192 %2").arg(effect, key);
}

void SendWindow::OnInitDialog() {
  // From here on OnDecoderStatus accepts the decoder's event; before this it returns without
  // handling it.
  m_initialised = true;
  if (SWindow* target = FindChildByName(kTargetName)) target->SetWindowText(TargetText());
  SetTitle(TargetText());
  m_progress = FindChildByName2<SProgress>(kProgressName);
  // Without its bar the window still does its work and ends; it must never wait for ever.
  if (!m_progress) QZ4_LOG("the transfer window has no progress control \"%s\"", kProgressName);
  switch (m_prepared) {
    case PrepareResult::kReady:
      StartTransfer();
      return;
    case PrepareResult::kDecoding:
      return;  // the decoder's event goes on
    default: {
      // Run without a sample to send: end at once rather than wait for nothing.
      const LoadMessage message = MessageOf(m_prepared);
      Finish(message.text.empty() ? kMsgDecodeFailed : message.text, message.caption);
    }
  }
}

void SendWindow::OnDecoderStatus(const EventDecoderFinsh& status) {
  if (m_decoded || !m_initialised || IsDestroyed()) return;
  // Set before anything is shown: the modal box below runs its own event loop, and a second
  // decoder event arriving there must not start another transfer.
  m_decoded = true;
  const PrepareResult result = m_job.TakeDecoded(status);
  const LoadMessage message = MessageOf(result);
  switch (result) {
    case PrepareResult::kTruncated:
      // Modal: the transfer starts once the user has read it.
      Show(message.text, message.caption);
      [[fallthrough]];
    case PrepareResult::kReady:
      StartTransfer();
      return;
    default:
      // The fallback text matters for kDecoding, which lands here with an empty message; without
      // it the window would close with no explanation.
      Finish(message.text.empty() ? kMsgDecodeFailed : message.text, message.caption);
  }
}

void SendWindow::StartTransfer() {
  // When the transfer cannot start, the window has to be ended here, because OnEvent and
  // keyPressEvent swallow the user's own ways of closing it.
  if (!m_job.StartTransfer(m_manager)) Finish(kMsgThreadFailed, kCaptionError);
}

void SendWindow::Finish(std::u16string_view text, std::u16string_view caption) {
  if (IsDestroyed()) return;
  // kIdCancel is the end code for success and failure alike; the message that follows is what
  // tells them apart.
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
      // Accepted without calling the base class, so Escape and Enter never reach its key handling.
      e->accept();
      return;
    default:
      SHostWnd::keyPressEvent(e);
  }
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
  // The null test comes first because the window below takes the manager by reference.
  if (manager == nullptr || !manager->IsOpened()) {
    tell(kMsgDisconnected, kCaptionPrompt);
    return -1;
  }
  // The window lives on this stack frame, so its subscriptions and its job are gone by the time
  // the function returns, on the early return too.
  SendWindow window(app, notify, *manager, record, keyNumber, clips);
  if (show) window.SetMessageBox(show);
  const PrepareResult prepared = window.Prepare();
  if (prepared != PrepareResult::kReady && prepared != PrepareResult::kDecoding) {
    const LoadMessage message = MessageOf(prepared);
    tell(message.text, message.caption);
    return -1;
  }
  if (!window.IsBuiltIn()) return window.DoModal(host);
  QWidget* active = QApplication::activeWindow();
  // With no active window in this application, activeWindow() is null and host becomes the owner.
  return window.DoModal(active != nullptr ? active : host);
}

}  // namespace qz4
