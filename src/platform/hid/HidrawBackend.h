#pragma once

#include "platform/hid/HidBackend.h"

namespace qz4 {

// Real cards: hidapi (hidraw backend) enumerates them; I/O goes straight to the
// hidraw node, whose descriptor can be polled together with an eventfd, which is
// what lets AbortRead end a blocked read at once.
class CHidrawBackend final : public IHidBackend {
 public:
  CHidrawBackend();
  ~CHidrawBackend() override;
  CHidrawBackend(const CHidrawBackend&) = delete;
  CHidrawBackend& operator=(const CHidrawBackend&) = delete;

  void Enumerate(std::uint16_t vid, std::uint16_t pid, std::vector<std::string>& paths) override;
  bool Serves(const std::string& path) const override;
  HidOpenResult Open(const std::string& path) override;

 private:
  bool m_initialised = false;
};

}  // namespace qz4
