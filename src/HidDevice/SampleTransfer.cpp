/*
 * Sends a sample to the card as one begin command followed by numbered data frames, each waiting
 * for its reply before the next goes out. The first command that fails ends the transfer with
 * result 1. An empty sample succeeds after the begin command alone.
 */
#include "HidDevice/SampleTransfer.h"

#include <algorithm>
#include <cstring>

#include "base/Endian.h"

namespace qz4 {

namespace {

int Transmit(ICommDeviceMgmt& manager, const std::uint8_t* sample, std::uint32_t length, std::uint16_t keyNumber,
             const TransferCallback& report, const TransferTimings& timings) {
  const std::uint32_t n = std::min(length, MaxSampleBytes);
  if (n > 0 && sample == nullptr) return 1;
  // Rounds up: with 32 data bytes per frame, 70 bytes make 3 chunks, the last carrying 6.
  const std::uint32_t chunks = (n + kChunkBytes - 1) / kChunkBytes;

  std::uint8_t frame[kFrameLength] = {};
  std::uint8_t reply[kFrameLength] = {};
  frame[0] = CMD_DOWNLOAD_BEGIN;
  frame[4] = static_cast<std::uint8_t>(keyNumber);
  WriteLe16(frame + 5, static_cast<std::uint16_t>(chunks));
  // Only the low 16 bits of the length fit here; 65600 would be written as 64.
  WriteLe16(frame + 7, static_cast<std::uint16_t>(n % 65536));
  if (!manager.SendAndReceive(frame, reply, timings.beginTries, timings.beginWaitMs)) return 1;
  if (report) report(TransferEvent::Range, n);
  if (n == 0) return 0;

  std::memset(frame, 0, sizeof frame);
  frame[0] = CMD_DOWNLOAD_DATA;
  std::uint32_t position = 0;
  std::uint32_t index = 0;
  while (position < n) {
    WriteLe16(frame + 1, static_cast<std::uint16_t>(index));
    frame[3] = 0;
    // Also pads a short last chunk with zeros instead of leaving bytes of the previous one.
    std::memset(frame + 4, 0, kFrameLength - 4);  // bytes 36..39 stay 0 until the check byte
    const std::uint32_t take = std::min(kChunkBytes, n - position);
    std::memcpy(frame + 4, sample + position, take);
    position += take;
    if (!manager.SendAndReceive(frame, reply, timings.dataTries, timings.dataWaitMs)) return 1;
    ++index;
    if (report) report(TransferEvent::Progress, position);
  }
  return 0;
}

}  // namespace

int TransmitSample(ICommDeviceMgmt& manager, const std::uint8_t* sample, std::uint32_t length, std::uint16_t keyNumber,
                   const TransferCallback& report, const TransferTimings& timings) {
  // Every exit of Transmit comes back here, so Done is reported once, after any Range and
  // Progress.
  const int result = Transmit(manager, sample, length, keyNumber, report, timings);
  if (report) report(TransferEvent::Done, static_cast<std::uint32_t>(result));
  return result;
}

}  // namespace qz4
