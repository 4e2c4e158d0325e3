/*
 * Builds the remote-control switch command and records which manager is attached, with the pointer
 * and flag held as atomics.
 */
#include "HidDevice/ParameterController.h"

#include "HidDevice/DeviceManager.h"

namespace qz4 {

bool CParameterController::SendRemoteSwitch(ICommDeviceMgmt& manager, bool on) {
  std::uint8_t request[kFrameLength] = {};
  std::uint8_t reply[kFrameLength] = {};
  request[0] = CMD_REMOTE_SWITCH;
  // Byte 4 carries the state, 0xAA for on and 0x55 for off; the other bytes after the code stay
  // zero.
  request[4] = on ? 0xAA : 0x55;
  return manager.SendAndReceive(request, reply, kRemoteSwitchTries, kRemoteSwitchWaitMs);
}

void CParameterController::OnDeviceFrame(const std::uint8_t*) {}

void CParameterController::AttachManager(ICommDeviceMgmt* manager) {
  m_manager = manager;
  m_attached = 1;
}

std::int32_t CParameterController::DetachManager() {
  m_manager = nullptr;
  m_attached = 0;
  return 0;
}

}  // namespace qz4
