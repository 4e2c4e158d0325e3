#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "HidDevice/Device/CommunicateDevice.h"
#include "platform/hid/HidBackend.h"

namespace qz4 {

inline constexpr int kDevicePathUnits = 260;
inline constexpr int kMaxFoundDevices = 10;
inline constexpr int kReportBufferBytes = 128;

// The transport of one HID interface, reached through a backend of the HID seam.
//
// Safe to close while another thread is in Read or Write: each holds its own
// reference to the open link, and CloseDevice ends a waiting Read or Write at once.
// The object itself must outlive every call in progress (the device stack keeps it
// while the manager reports it in use).
class CHidBase final : public ICommunicateDevice {
 public:
  // Copies at most 259 units of `path`. `backend` must outlive the transport.
  CHidBase(const char16_t* path, IHidBackend& backend);
  ~CHidBase() override;
  CHidBase(const CHidBase&) = delete;
  CHidBase& operator=(const CHidBase&) = delete;

  bool IsOpened() override;
  bool OpenDevice() override;
  void CloseDevice() override;
  bool Write(const std::uint8_t* payload, std::int32_t length) override;
  bool Read(const std::uint8_t** payload, std::uint32_t timeoutMs) override;
  void AbortRead() override;
  std::int32_t GetInputLength() override { return m_inputLength.load() - 1; }
  std::int32_t GetOutputLength() override { return m_outputLength.load() - 1; }

  const char16_t* DevicePath() const { return m_devicePath; }  // zero-terminated

  // Counts the interfaces with these ids (possibly more than 10) and stores the
  // first 10 paths in `paths` when it is not null.
  static std::int32_t EnumDevices(IHidBackend& backend, char16_t (*paths)[kDevicePathUnits], std::uint16_t vid,
                                  std::uint16_t pid);

 private:
  std::shared_ptr<IHidLink> CurrentLink();

  char16_t m_devicePath[kDevicePathUnits] = {};
  IHidBackend& m_backend;
  std::mutex m_linkLock;                       // guards m_link
  std::shared_ptr<IHidLink> m_link;            // null while closed
  std::atomic<std::int32_t> m_inputLength{0};  // report id byte included; 0 while closed
  std::atomic<std::int32_t> m_outputLength{0};
  std::mutex m_writeLock;  // one write at a time through m_writeBuffer
  std::uint8_t m_readBuffer[kReportBufferBytes] = {};
  std::uint8_t m_writeBuffer[kReportBufferBytes] = {};
};

}  // namespace qz4
