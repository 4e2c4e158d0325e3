#pragma once

#include <atomic>
#include <cstdint>

#include "HidDevice/Protocol.h"

namespace qz4 {

// The application's protocol object: the frame rules, no scrambler, and a note of
// the manager that uses it. Frames the card sends on its own are dropped.
class CParameterController final : public CProtocol {
 public:
  // The card's remote-control switch: tries and the wait for each reply.
  static constexpr std::uint32_t kRemoteSwitchTries = 5;
  static constexpr std::uint32_t kRemoteSwitchWaitMs = 100;

  CParameterController() = default;

  // Switches the card's remote control on or off; true when the card acknowledged it.
  static bool SendRemoteSwitch(ICommDeviceMgmt& manager, bool on);

  void OnDeviceFrame(const std::uint8_t* frame) override;
  void AttachManager(ICommDeviceMgmt* manager) override;
  std::int32_t DetachManager() override;

  ICommDeviceMgmt* Manager() const { return m_manager.load(); }
  bool IsAttached() const { return m_attached.load() == 1; }

 private:
  std::atomic<ICommDeviceMgmt*> m_manager{nullptr};
  std::atomic<std::int32_t> m_attached{0};
};

}  // namespace qz4
