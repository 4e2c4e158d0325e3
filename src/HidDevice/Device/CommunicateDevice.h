#pragma once

#include <cstdint>

namespace qz4 {

// A transport that carries raw frames to one device and back.
//
// Threads: one Read (the receive thread) and one Write (the requester) may run at
// once, and CloseDevice may be called from a third thread while they run; it must
// end both promptly. The device manager relies on this to close the link without
// waiting for a write to finish.
class ICommunicateDevice {
 public:
  virtual ~ICommunicateDevice() = default;
  virtual bool IsOpened() = 0;
  virtual bool OpenDevice() = 0;
  virtual void CloseDevice() = 0;
  // Returns without waiting for the device beyond a bounded time.
  virtual bool Write(const std::uint8_t* payload, std::int32_t length) = 0;
  // On success `*payload` points at the bytes after the report id; they stay valid
  // until the next Read or CloseDevice.
  virtual bool Read(const std::uint8_t** payload, std::uint32_t timeoutMs) = 0;
  virtual void AbortRead() = 0;
  virtual std::int32_t GetInputLength() = 0;
  virtual std::int32_t GetOutputLength() = 0;
};

inline constexpr std::uint32_t kInfiniteWait = 0xFFFFFFFFu;

}  // namespace qz4
