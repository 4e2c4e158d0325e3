#pragma once

#include <cstdint>
#include <functional>

#include "HidDevice/DeviceManager.h"
#include "HidDevice/Protocol.h"

namespace qz4 {

// Loading a sound into one of the card's keys: a begin command, then the bytes in
// 32-byte chunks, each sent once the previous one was acknowledged.

// No more than this many bytes of a sample are ever sent.
inline constexpr std::uint32_t MaxSampleBytes = 1400000;
inline constexpr std::uint32_t kChunkBytes = 32;

// Key numbers of the card's effect keys.
inline constexpr std::uint16_t kKeyA = 1;
inline constexpr std::uint16_t kKeyB = 2;
inline constexpr std::uint16_t kKeyC = 3;

enum class TransferEvent {
  Range,     // value: bytes to send; the begin command was accepted
  Progress,  // value: bytes sent so far; one chunk was accepted
  Done,      // value: 0 success, 1 failure; the transfer has ended
};

// Called on the thread that runs the transfer.
using TransferCallback = std::function<void(TransferEvent event, std::uint32_t value)>;

struct TransferTimings {
  std::uint32_t beginTries = kBeginTries;
  std::uint32_t beginWaitMs = kBeginWaitMs;
  std::uint32_t dataTries = kDataTries;
  std::uint32_t dataWaitMs = kDataWaitMs;
};

// Sends the first min(length, MaxSampleBytes) bytes of `sample` as they are, and
// reports Range, Progress and finally Done. Returns 0 on success, 1 on failure.
int TransmitSample(ICommDeviceMgmt& manager, const std::uint8_t* sample, std::uint32_t length, std::uint16_t keyNumber,
                   const TransferCallback& report = {}, const TransferTimings& timings = {});

}  // namespace qz4
