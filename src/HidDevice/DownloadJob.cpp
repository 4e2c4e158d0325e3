#include "HidDevice/DownloadJob.h"

#include <system_error>

#include "base/Log.h"
#include "base/Text.h"

namespace qz4 {

std::uint16_t ParseKeyLetter(std::string_view letter) {
  if (letter.size() != 1) return 0;
  switch (letter[0]) {
    case 'A':
    case 'a':
      return kKeyA;
    case 'B':
    case 'b':
      return kKeyB;
    case 'C':
    case 'c':
      return kKeyC;
    default:
      return 0;
  }
}

char KeyLetter(std::uint16_t keyNumber) {
  return keyNumber >= kKeyA && keyNumber <= kKeyC ? static_cast<char>('A' + keyNumber - kKeyA) : '?';
}

// The manager as the worker sees it: once the job is cancelled every command fails, so
// TransmitSample ends at its next command and reports its failure as usual.
class CDownloadJob::CancellableLink final : public ICommDeviceMgmt {
 public:
  CancellableLink(ICommDeviceMgmt& manager, const std::atomic<bool>& cancel) : m_manager(manager), m_cancel(cancel) {}
  bool IsOpened() override { return m_manager.IsOpened(); }
  bool Open(ICommunicateDevice* transport, ICommProtocol* protocol) override {
    return m_manager.Open(transport, protocol);
  }
  void Close() override { m_manager.Close(); }
  bool SendAndReceive(std::uint8_t* request, std::uint8_t* reply, std::uint32_t tries, std::uint32_t waitMs) override {
    return !m_cancel.load() && m_manager.SendAndReceive(request, reply, tries, waitMs);
  }
  bool SendNotReceive(std::uint8_t* request) override { return !m_cancel.load() && m_manager.SendNotReceive(request); }
  void RecvThreadProc() override { m_manager.RecvThreadProc(); }

 private:
  ICommDeviceMgmt& m_manager;
  const std::atomic<bool>& m_cancel;
};

CDownloadJob::CDownloadJob(CNotifyQueue& notify, const void* owner)
    : m_notify(notify), m_owner(owner), m_loader(notify) {}

CDownloadJob::~CDownloadJob() {
  m_cancel.store(true);
  if (m_worker.joinable()) m_worker.join();
  // m_loader's destructor stops a running decode.
}

bool CDownloadJob::Busy() const {
  // The worker reads the sample: it must not change under a transfer.
  if (!m_running.load()) return false;
  QZ4_LOG("a sample cannot be prepared while the job's transfer runs");
  return true;
}

PrepareResult CDownloadJob::PrepareEffect(const EffectRecord& record, std::uint16_t keyNumber,
                                          const ClipLookup& clips) {
  if (record.kind != kEffectBuiltIn) return StartDecode(keyNumber, FixedView(record.source));
  if (Busy()) return PrepareResult::kNoSample;
  m_loader.Decoder().Cleanup();
  m_sample = nullptr;
  m_sampleLength = 0;
  // The clip as stored, header and any trailing chunks included.
  m_clip = clips ? clips(FixedView(record.source)) : ClipBytes{};
  if (!m_clip.data || m_clip.size == 0) {
    m_clip = {};
    return PrepareResult::kNoSoundResource;
  }
  m_sample = m_clip.data.get();
  m_sampleLength = m_clip.size;
  m_keyNumber = keyNumber;
  return PrepareResult::kReady;
}

PrepareResult CDownloadJob::StartDecode(std::uint16_t keyNumber, std::u16string_view mp3Path) {
  if (Busy()) return PrepareResult::kDecodeFailed;
  m_clip = {};
  m_sample = nullptr;
  m_sampleLength = 0;
  m_loader.Decoder().Cleanup();
  // Told at once, as playing it would tell; the decoder says so too should it go later.
  if (CLibmadDecoder::IsSourceGone(mp3Path)) return PrepareResult::kFileLost;
  if (!m_loader.DecodeForKey(keyNumber, m_owner, mp3Path)) return PrepareResult::kDecodeFailed;
  m_keyNumber = keyNumber;
  return PrepareResult::kDecoding;
}

PrepareResult CDownloadJob::TakeDecoded(const EventDecoderFinsh& status) {
  if (Busy()) return PrepareResult::kNoSample;
  m_sample = nullptr;
  m_sampleLength = 0;
  m_loader.Decoder().Cleanup();
  if (status.success == 0) return status.sourceLost != 0 ? PrepareResult::kFileLost : PrepareResult::kDecodeFailed;
  std::uint32_t length = 0;
  const std::uint8_t* image = status.sound ? m_loader.MakeDeviceSample(*status.sound, length) : nullptr;
  if (image == nullptr || length == 0) return PrepareResult::kNoSample;
  m_sample = image;
  m_sampleLength = length;
  return status.truncated != 0 ? PrepareResult::kTruncated : PrepareResult::kReady;
}

bool CDownloadJob::StartTransfer(ICommDeviceMgmt& manager) {
  if (m_sample == nullptr) return false;
  return StartTransfer(manager, m_sample, m_sampleLength, m_keyNumber);
}

bool CDownloadJob::StartTransfer(ICommDeviceMgmt& manager, const std::uint8_t* sample, std::uint32_t length,
                                 std::uint16_t keyNumber) {
  if (m_running.load()) return false;
  // The previous run has posted its last event; only its thread may remain to be joined.
  if (m_worker.joinable()) m_worker.join();
  m_cancel.store(false);
  m_keyNumber = keyNumber;
  m_link = std::make_unique<CancellableLink>(manager, m_cancel);
  m_running.store(true);
  try {
    m_worker = std::thread([this, sample, length, keyNumber] { Run(*m_link, sample, length, keyNumber); });
  } catch (const std::system_error& e) {
    m_running.store(false);
    QZ4_LOG("cannot start the transfer worker: %s", e.what());
    return false;
  }
  return true;
}

void CDownloadJob::Run(ICommDeviceMgmt& manager, const std::uint8_t* sample, std::uint32_t length,
                       std::uint16_t keyNumber) {
  const void* owner = m_owner;
  CNotifyQueue& notify = m_notify;
  TransmitSample(
      manager, sample, length, keyNumber,
      [&](TransferEvent event, std::uint32_t value) {
        switch (event) {
          case TransferEvent::Range:
            notify.Post(std::make_shared<EventSendRange>(owner, value));
            break;
          case TransferEvent::Progress:
            notify.Post(std::make_shared<EventSendProgress>(owner, value));
            break;
          case TransferEvent::Done:
            // Cleared before the post, so a receiver of the done event sees the job idle.
            m_running.store(false);
            notify.Post(std::make_shared<EventSendDone>(owner, static_cast<int>(value)));
            break;
        }
      },
      m_timings);
}

}  // namespace qz4
