#include "JobRunner.h"

#include "base/Text.h"

namespace qz4 {

const char* const kCutNotice =
    "由于声卡容量限制，加载到声卡里的音频文件只保留了前15秒钟的内容！\n"
    "(Due to the limited capacity of the sound card, only the first 15 seconds were kept.)\n";

bool PrepareMp3(CDownloadJob& job, CNotifyQueue& queue, std::uint16_t key, const std::string& mp3Path, bool& truncated,
                std::string& error) {
  PrepareResult result = PrepareResult::kDecodeFailed;
  bool done = false;
  const std::uint64_t token = queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    if (!job.IsMine(e) || done) return;
    done = true;
    result = job.TakeDecoded(static_cast<const EventDecoderFinsh&>(e));
  });
  // Nothing here needs to stay responsive while the worker decodes.
  job.SetLowerPriority(false);
  const bool started = job.StartDecode(key, ToUtf16(mp3Path));
  while (started && !done) queue.WaitAndDrain(1000);  // a started decode always reports once
  queue.Unsubscribe(token);

  truncated = result == PrepareResult::kTruncated;
  switch (result) {
    case PrepareResult::kReady:
    case PrepareResult::kTruncated:
      return true;
    case PrepareResult::kNoSample:
      error = "特效解码失败 (Decoding failed): " + mp3Path + " holds no usable sound";
      return false;
    case PrepareResult::kDecodeFailed:
      break;
  }
  error = started ? "特效解码失败 (Decoding failed): " + mp3Path
                  : "特效解码失败 (Decoding failed): cannot create a temporary file for decoding";
  return false;
}

int RunTransfer(CDownloadJob& job, CNotifyQueue& queue, ICommDeviceMgmt& manager, const std::uint8_t* sample,
                std::uint32_t length, std::uint16_t key, const JobReport& report) {
  int result = 1;
  bool done = false;
  auto forward = [&](TransferEvent kind, std::uint32_t value) {
    if (report) report(kind, value);
  };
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
                        forward(TransferEvent::Done, static_cast<std::uint32_t>(result));
                      }),
  };
  const bool started = job.StartTransfer(manager, sample, length, key);
  while (started && !done) queue.WaitAndDrain(1000);  // a started transfer always ends with its done event
  for (const std::uint64_t token : tokens) queue.Unsubscribe(token);
  return started ? result : 1;
}

}  // namespace qz4
