#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "HidDevice/DownloadJob.h"

namespace qz4 {

// The download job driven from a command line: the tool's main thread is the receiving
// thread of the job's queue and simply waits on it.

// Decodes `mp3Path` for `key` through the job and makes the device sample (job.Sample()).
// False with a message for the user when nothing usable decodes.
bool PrepareMp3(CDownloadJob& job, CNotifyQueue& queue, std::uint16_t key, const std::string& mp3Path, bool& truncated,
                std::string& error);

// Sends the sample through the job's worker and waits for its end, handing each event
// to `report` (may be empty). Returns 0 on success, 1 on failure.
using JobReport = std::function<void(TransferEvent event, std::uint32_t value)>;
int RunTransfer(CDownloadJob& job, CNotifyQueue& queue, ICommDeviceMgmt& manager, const std::uint8_t* sample,
                std::uint32_t length, std::uint16_t key, const JobReport& report);

// The card's notice, Chinese text and English gloss, for a sound cut at 15 seconds.
extern const char* const kCutNotice;

}  // namespace qz4
