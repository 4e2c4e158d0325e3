#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz4 {

// The seam between the transport and the operating system. A backend finds HID
// interfaces by vendor and product id and opens one by its interface path; what
// it hands back moves whole reports, byte 0 always being the report id.

// One open HID interface.
class IHidLink {
 public:
  enum class ReadResult { Report, Timeout, Aborted, Failed };

  virtual ~IHidLink() = default;

  // Report lengths in bytes with the report id byte, from the report descriptor.
  virtual int InputReportLength() const = 0;
  virtual int OutputReportLength() const = 0;

  // Sends one whole output report. False when the system refused it, when the
  // interface had no room for it within the link's write time-out, or after Shutdown.
  virtual bool WriteReport(const std::uint8_t* report, std::size_t length) = 0;

  // Waits up to `timeoutMs` (kWaitForever: no limit) for one input report and stores
  // it at `buffer`, report id first; the rest of `capacity` is zeroed. Aborted when
  // AbortRead was called since the previous ReadReport ended.
  virtual ReadResult ReadReport(std::uint8_t* buffer, std::size_t capacity, std::uint32_t timeoutMs) = 0;

  // Ends a waiting ReadReport at once, or the next one if none waits. Any thread.
  virtual void AbortRead() = 0;

  // The link is being let go: ends every waiting ReadReport (Aborted) and
  // WriteReport (false) at once, and every later one too. Any thread.
  virtual void Shutdown() = 0;

  static constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;
  // Longest a WriteReport waits for room on the interface. A healthy card takes a
  // report in about a millisecond; one that stops reading must not hold a writer.
  static constexpr std::uint32_t kWriteTimeoutMs = 1000;
};

enum class HidOpenStatus {
  Opened,
  Unavailable,    // no such interface, or it cannot be opened
  NoReportInfo,   // its report descriptor cannot be read or understood
  NoEvent,        // the wake-up descriptor cannot be made
  NoWriteHandle,  // the interface cannot be opened for writing
};

struct HidOpenResult {
  HidOpenStatus status = HidOpenStatus::Unavailable;
  std::unique_ptr<IHidLink> link;  // set only when Opened
};

class IHidBackend {
 public:
  virtual ~IHidBackend() = default;

  // Appends the paths of the present interfaces with these ids, in enumeration order.
  virtual void Enumerate(std::uint16_t vid, std::uint16_t pid, std::vector<std::string>& paths) = 0;

  // Whether `path` names an interface of this backend.
  virtual bool Serves(const std::string& path) const = 0;

  virtual HidOpenResult Open(const std::string& path) = 0;
};

// The backends of this build in enumeration order: real cards through hidraw and,
// when `virtualCardsFolder` is not empty, the virtual cards in that folder.
std::unique_ptr<IHidBackend> MakeHidBackend(const std::string& virtualCardsFolder);

// $QZ4_VIRTUAL_CARDS, or empty when unset.
std::string VirtualCardsFolderFromEnv();

}  // namespace qz4
