#pragma once

#include <memory>

#include "platform/hid/HidBackend.h"
#include "platform/hid/ReportDescriptor.h"

namespace qz4 {

// A link over one file descriptor (a hidraw node or a virtual card's socket).
// Reads wait in poll() together with an eventfd, so AbortRead wakes them at once.
class CFdLink final : public IHidLink {
 public:
  enum class Kind {
    Hidraw,  // reports of an unnumbered device arrive without their id byte
    Socket,  // every message is one whole report, id byte first
  };

  // Takes ownership of `fd`. Null (and `fd` closed) when no eventfd can be made.
  static std::unique_ptr<CFdLink> Make(int fd, Kind kind, const ReportLengths& lengths);
  ~CFdLink() override;

  int InputReportLength() const override { return m_lengths.input; }
  int OutputReportLength() const override { return m_lengths.output; }
  bool WriteReport(const std::uint8_t* report, std::size_t length) override;
  ReadResult ReadReport(std::uint8_t* buffer, std::size_t capacity, std::uint32_t timeoutMs) override;
  void AbortRead() override;

 private:
  CFdLink(int fd, int abortFd, Kind kind, const ReportLengths& lengths);

  int m_fd;
  int m_abortFd;
  Kind m_kind;
  ReportLengths m_lengths;
};

}  // namespace qz4
