#pragma once

#include <atomic>
#include <memory>

#include "platform/hid/HidBackend.h"
#include "platform/hid/ReportDescriptor.h"

namespace qz4 {

// A link over one file descriptor (a hidraw node or a virtual card's socket).
// Reads and writes wait in poll() together with eventfds, so AbortRead and
// Shutdown wake them at once; a write never waits longer than its time-out.
class CFdLink final : public IHidLink {
 public:
  enum class Kind {
    Hidraw,  // reports of an unnumbered device arrive without their id byte
    Socket,  // every message is one whole report, id byte first
  };

  // Takes ownership of `fd`. Null (and `fd` closed) when no eventfd can be made.
  static std::unique_ptr<CFdLink> Make(int fd, Kind kind, const ReportLengths& lengths,
                                       std::uint32_t writeTimeoutMs = kWriteTimeoutMs);
  ~CFdLink() override;

  int InputReportLength() const override { return m_lengths.input; }
  int OutputReportLength() const override { return m_lengths.output; }
  bool WriteReport(const std::uint8_t* report, std::size_t length) override;
  ReadResult ReadReport(std::uint8_t* buffer, std::size_t capacity, std::uint32_t timeoutMs) override;
  void AbortRead() override;
  void Shutdown() override;

 private:
  CFdLink(int fd, int abortFd, int shutdownFd, Kind kind, const ReportLengths& lengths, std::uint32_t writeTimeoutMs);

  int m_fd;
  int m_abortFd;
  int m_shutdownFd;  // stays readable once Shutdown has been called
  std::atomic<bool> m_shut{false};
  std::uint32_t m_writeTimeoutMs;
  Kind m_kind;
  ReportLengths m_lengths;
};

}  // namespace qz4
