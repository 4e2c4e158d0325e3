#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "HidDevice/DeviceManager.h"
#include "HidDevice/DownloadTexts.h"
#include "HidDevice/SampleTransfer.h"
#include "audio/SampleLoader.h"
#include "base/NotifyQueue.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"

namespace qz4 {

// The key number (1 = A, 2 = B, 3 = C) of a key letter in either case, or 0.
std::uint16_t ParseKeyLetter(std::string_view letter);
// 'A', 'B' or 'C' for a key number, '?' for anything else.
char KeyLetter(std::uint16_t keyNumber);

// Events of a transfer, posted by the job's worker through the notify queue in this
// order: one range (the begin command was accepted), one progress per accepted chunk,
// and always exactly one done, the worker's last act. Their sender is the job's owner.
class EventSendRange final : public CNotifyEvent {
 public:
  static constexpr int EventID = 10030001;
  static constexpr const char* kClassName = "on_event_send_range";
  EventSendRange(const void* sender, std::uint32_t total) : CNotifyEvent(EventID, kClassName, sender), bytes(total) {}
  const std::uint32_t bytes;  // that will be sent
};

class EventSendProgress final : public CNotifyEvent {
 public:
  static constexpr int EventID = 10030002;
  static constexpr const char* kClassName = "on_event_send_progress";
  EventSendProgress(const void* sender, std::uint32_t done) : CNotifyEvent(EventID, kClassName, sender), sent(done) {}
  const std::uint32_t sent;  // bytes accepted so far
};

class EventSendDone final : public CNotifyEvent {
 public:
  static constexpr int EventID = 10030003;
  static constexpr const char* kClassName = "on_event_send_done";
  EventSendDone(const void* sender, int outcome) : CNotifyEvent(EventID, kClassName, sender), result(outcome) {}
  const int result;  // 0 success, 1 failure
};

// What choosing the sample for an effect gave.
enum class PrepareResult {
  kReady,            // the sample is ready (Sample(), SampleLength())
  kTruncated,        // ready, and the sound was cut at the key's duration limit
  kDecoding,         // an MP3 is being decoded: its EventDecoderFinsh goes to TakeDecoded
  kNoSoundResource,  // a built-in effect whose clip is not there (or empty)
  kFileLost,         // a custom effect whose file is gone
  kDecodeFailed,     // nothing could be decoded (or the decode could not start)
  kNoSample,         // decoded, but no device sample could be made of it
};

// One download of an effect into a key of the card, for the transfer window and the
// command-line tool alike. PrepareEffect chooses the sample once:
//   - a built-in effect: its clip as stored (through the clip lookup), held by the job;
//   - a custom effect: its MP3, decoded on the decoder's worker (kDecoding); on the
//     decoder's EventDecoderFinsh, TakeDecoded makes the device sample.
// StartTransfer(manager) then sends it: TransmitSample on the job's own worker,
// reporting through the queue (EventSendRange, EventSendProgress, EventSendDone).
//
// Threads: every member is called on the thread that drains `notify` (the UI thread, or
// a tool's main thread). The worker only talks to the card and posts events. The
// destructor cancels a running transfer (it fails at its next command) and waits for the
// worker, and stops a running decode.
class CDownloadJob {
 public:
  // `notify` must outlive the job; `owner` is the sender of every event (opaque).
  CDownloadJob(CNotifyQueue& notify, const void* owner);
  ~CDownloadJob();
  CDownloadJob(const CDownloadJob&) = delete;
  CDownloadJob& operator=(const CDownloadJob&) = delete;

  const void* Owner() const { return m_owner; }
  // True for an event of this job (its owner is the sender).
  bool IsMine(const CNotifyEvent& e) const { return e.Sender() == m_owner; }

  // The sample for `record` in key `keyNumber`: kReady for a built-in clip that is
  // there, kDecoding when an MP3's decode has started, or the reason there is none.
  // These three refuse while a transfer runs, whose sample must not change under it
  // (kNoSample, or kDecodeFailed for an MP3).
  PrepareResult PrepareEffect(const EffectRecord& record, std::uint16_t keyNumber, const ClipLookup& clips);
  // An MP3 file by path (what PrepareEffect does for a custom effect): kDecoding, with one
  // EventDecoderFinsh to follow; kFileLost when there is no such file; kDecodeFailed for a
  // key other than 1..3 or when the decoder cannot start. No event follows those two.
  PrepareResult StartDecode(std::uint16_t keyNumber, std::u16string_view mp3Path);
  // On the decoder's event: makes the device sample from the decoded sound and ends the
  // decode run. The sample lives as long as the job.
  PrepareResult TakeDecoded(const EventDecoderFinsh& status);

  // Sends `sample` (not owned; it must outlive the transfer) into key `keyNumber`.
  // False when a transfer already runs or the worker cannot be started; then no event
  // follows.
  bool StartTransfer(ICommDeviceMgmt& manager, const std::uint8_t* sample, std::uint32_t length,
                     std::uint16_t keyNumber);
  // Sends the prepared sample into the key it was prepared for.
  bool StartTransfer(ICommDeviceMgmt& manager);

  // The prepared sample, or null.
  const std::uint8_t* Sample() const { return m_sample; }
  std::uint32_t SampleLength() const { return m_sampleLength; }
  std::uint16_t KeyNumber() const { return m_keyNumber; }

  // Tries and waits of the card's commands (tests pass short ones).
  void SetTimings(const TransferTimings& timings) { m_timings = timings; }
  // The decoder's worker runs below normal priority unless a caller with nothing else to
  // do turns that off (before StartDecode).
  void SetLowerPriority(bool lower) { m_loader.Decoder().SetLowerPriority(lower); }

  // A transfer is under way (its done event may still be queued after this turns false).
  bool IsTransferring() const { return m_running.load(); }
  // Makes a running transfer fail at its next command, without waiting.
  void Cancel() { m_cancel.store(true); }

 private:
  class CancellableLink;
  bool Busy() const;
  void Run(ICommDeviceMgmt& manager, const std::uint8_t* sample, std::uint32_t length, std::uint16_t keyNumber);

  CNotifyQueue& m_notify;
  const void* m_owner;
  CSampleLoader m_loader;
  TransferTimings m_timings;
  ClipBytes m_clip;  // a built-in effect's clip, held while it may be sent
  const std::uint8_t* m_sample = nullptr;
  std::uint32_t m_sampleLength = 0;
  std::uint16_t m_keyNumber = 0;
  std::unique_ptr<CancellableLink> m_link;
  std::thread m_worker;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_cancel{false};
};

}  // namespace qz4
