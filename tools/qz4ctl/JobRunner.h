#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "HidDevice/DownloadJob.h"

namespace qz4 {

// The download job driven from a command line: the tool's main thread is the receiving
// thread of the job's queue and simply waits on it.

// The sample for `record` in `key`, chosen by the job as the program's transfer window
// has it chosen (a built-in clip through `clips`, an MP3 decoded and prepared), waiting
// for a decode to end. True with job.Sample() set; false with the message for the user
// in `error`. `truncated` tells that the sound was cut at the key's limit.
bool PrepareSample(CDownloadJob& job, CNotifyQueue& queue, const EffectRecord& record, std::uint16_t key,
                   const ClipLookup& clips, bool& truncated, std::string& error);

// The same for an MP3 file by path.
bool PrepareMp3(CDownloadJob& job, CNotifyQueue& queue, std::uint16_t key, const std::string& mp3Path, bool& truncated,
                std::string& error);

// Sends the job's sample (or `sample` when given) through the job's worker and waits for
// its end, handing each event to `report` (may be empty). Returns 0 on success, 1 on
// failure.
using JobReport = std::function<void(TransferEvent event, std::uint32_t value)>;
int RunTransfer(CDownloadJob& job, CNotifyQueue& queue, ICommDeviceMgmt& manager, const JobReport& report);
int RunTransfer(CDownloadJob& job, CNotifyQueue& queue, ICommDeviceMgmt& manager, const std::uint8_t* sample,
                std::uint32_t length, std::uint16_t key, const JobReport& report);

// The card's notice, Chinese text and English gloss, for a sound cut at 15 seconds.
std::string CutNotice();
// A text of the program's, as printed here (UTF-8), followed by its English gloss.
std::string Glossed(std::u16string_view text, const char* gloss);

}  // namespace qz4
