/*
 * Runs a download job from a thread that is free to block. Preparing a sample and sending it
 * follow the same pattern: start the work on the job, then drain the notification queue until the
 * job's closing event has been handled. A preparation ends in a PrepareResult, which becomes a
 * bool, a truncation flag and a message for the user. The shorter transfer overload sends what the
 * job already holds, so a successful preparation has to come before it.
 */
#include "JobRunner.h"

#include "base/Text.h"
#include "effects/EffectPlayer.h"

namespace qz4 {

namespace {

// Waits for the decode the job started and makes the device sample of it.
PrepareResult AwaitDecoded(CDownloadJob& job, CNotifyQueue& queue) {
  PrepareResult result = PrepareResult::kDecodeFailed;
  bool done = false;
  // Events of other jobs are dropped, and so is a second one of this job, which would otherwise
  // call TakeDecoded again and overwrite the result.
  const std::uint64_t token = queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    if (!job.IsMine(e) || done) return;
    done = true;
    result = job.TakeDecoded(static_cast<const EventDecoderFinsh&>(e));
  });
  while (!done) queue.WaitAndDrain(1000);  // a started decode always reports once
  // The handler refers to locals of this function, so it must be gone before they are.
  queue.Unsubscribe(token);
  return result;
}

// True for a sample; otherwise the user's message for `result` about `what`.
bool Outcome(PrepareResult result, const std::string& what, bool& truncated, std::string& error) {
  // Set on failure too, so the caller never reads an old flag; `error` is written only on failure.
  truncated = result == PrepareResult::kTruncated;
  switch (result) {
    case PrepareResult::kReady:
    case PrepareResult::kTruncated:
      return true;
    case PrepareResult::kNoSoundResource:
      error = Glossed(kMsgNoSoundResource, "No sound resource found") + ": " + what;
      return false;
    case PrepareResult::kFileLost:
      error = Glossed(kMsgFileLost, "The file is gone") + ": " + what;
      return false;
    case PrepareResult::kNoSample:
      error = Glossed(kMsgDecodeFailed, "Decoding failed") + ": " + what + " holds no usable sound";
      return false;
    // A decode still pending at this point counts as failed, so it shares the general message
    // below.
    case PrepareResult::kDecoding:
    case PrepareResult::kDecodeFailed:
      break;
  }
  error = Glossed(kMsgDecodeFailed, "Decoding failed") + ": " + what;
  return false;
}

}  // namespace

std::string Glossed(std::u16string_view text, const char* gloss) { return ToUtf8(text) + " (" + gloss + ")"; }

std::string CutNotice() {
  return ToUtf8(kMsgKeyHoldsFifteenSeconds) +
         "\n(Due to the limited capacity of the sound card, only the first 15 seconds were kept.)\n";
}

bool PrepareSample(CDownloadJob& job, CNotifyQueue& queue, const EffectRecord& record, std::uint16_t key,
                   const ClipLookup& clips, bool& truncated, std::string& error) {
  // Nothing here needs to stay responsive while the worker decodes.
  job.SetLowerPriority(false);
  PrepareResult result = job.PrepareEffect(record, key, clips);
  // Only kDecoding leaves something to wait for. Another result, such as kFileLost, is already
  // final and goes straight to Outcome.
  if (result == PrepareResult::kDecoding) result = AwaitDecoded(job, queue);
  return Outcome(result, ToUtf8(FixedView(record.source)), truncated, error);
}

bool PrepareMp3(CDownloadJob& job, CNotifyQueue& queue, std::uint16_t key, const std::string& mp3Path, bool& truncated,
                std::string& error) {
  job.SetLowerPriority(false);
  PrepareResult result = job.StartDecode(key, ToUtf16(mp3Path));
  if (result == PrepareResult::kDecoding) result = AwaitDecoded(job, queue);
  return Outcome(result, mp3Path, truncated, error);
}

int RunTransfer(CDownloadJob& job, CNotifyQueue& queue, ICommDeviceMgmt& manager, const JobReport& report) {
  // The null sample selects the job's own one in the overload below, where the length and key of 0
  // are then not used.
  return RunTransfer(job, queue, manager, nullptr, 0, 0, report);
}

int RunTransfer(CDownloadJob& job, CNotifyQueue& queue, ICommDeviceMgmt& manager, const std::uint8_t* sample,
                std::uint32_t length, std::uint16_t key, const JobReport& report) {
  int result = 1;
  bool done = false;
  auto forward = [&](TransferEvent kind, std::uint32_t value) {
    if (report) report(kind, value);
  };
  // Subscribed before the transfer starts, so that even a very short one finds its handlers in
  // place.
  const std::uint64_t tokens[] = {
      queue.Subscribe(EventSendRange::EventID,
                      [&](const CNotifyEvent& e) {
                        if (job.IsMine(e)) forward(TransferEvent::Range, static_cast<const EventSendRange&>(e).bytes);
                      }),
      queue.Subscribe(EventSendProgress::EventID,
                      [&](const CNotifyEvent& e) {
                        if (job.IsMine(e))
                          forward(TransferEvent::Progress, static_cast<const EventSendProgress&>(e).sent);
                      }),
      queue.Subscribe(EventSendDone::EventID,
                      [&](const CNotifyEvent& e) {
                        if (!job.IsMine(e)) return;
                        done = true;
                        result = static_cast<const EventSendDone&>(e).result;
                        // The report gets the result as unsigned: -1 would arrive as 4294967295,
                        // while the return value stays signed.
                        forward(TransferEvent::Done, static_cast<std::uint32_t>(result));
                      }),
  };
  const bool started = sample != nullptr ? job.StartTransfer(manager, sample, length, key) : job.StartTransfer(manager);
  while (started && !done) queue.WaitAndDrain(1000);  // a started transfer always ends with its done event
  for (const std::uint64_t token : tokens) queue.Unsubscribe(token);
  // A transfer that did not start skips the wait and counts as failed.
  return started ? result : 1;
}

}  // namespace qz4
