#pragma once

#include <string>

#include "platform/hid/HidBackend.h"

namespace qz4 {

// Virtual sound cards: each is a SOCK_SEQPACKET socket in one folder, named
// "hid#VID_xxxx&PID_yyyy#<name>". On every connection the card first sends its HID
// report descriptor as one message; after that every message in either direction
// is one whole report, report id first.
class CVirtualCardBackend final : public IHidBackend {
 public:
  explicit CVirtualCardBackend(std::string folder, unsigned descriptorWaitMs = 1000);

  // Sorted by name, so that the first card is the same on every run.
  void Enumerate(std::uint16_t vid, std::uint16_t pid, std::vector<std::string>& paths) override;
  bool Serves(const std::string& path) const override;
  HidOpenResult Open(const std::string& path) override;

 private:
  std::string m_folder;
  unsigned m_descriptorWaitMs;
};

// Longest socket path the system accepts (sockaddr_un).
std::size_t MaxSocketPathLength();

}  // namespace qz4
