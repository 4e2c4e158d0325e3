#include "HidDevice/ParameterController.h"

namespace qz4 {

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
