/*
 * Base fixture and helpers for tests that run the device stack against virtual cards kept in a
 * temporary folder. SetUp hands the stack a controller and a backend on that folder, with short or
 * zero pauses. A test then connects through ConnectFirstCard, and TearDown closes a manager that
 * is still open before the members go.
 */
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "DeviceTestSupport.h"
#include "HidDevice/HidDeviceBuilder.h"
#include "HidDevice/ParameterController.h"
#include "HidDevice/SampleTransfer.h"
#include "base/Text.h"
#include "platform/hid/VirtualCardBackend.h"

namespace qz4 {

inline DeviceManagerTimings FastManager() {
  DeviceManagerTimings t;
  t.readFailPauseMs = 20;
  t.restartPauseMs = 0;
  t.wakePauseMs = 0;
  return t;
}

inline TransferTimings FastTransfer() {
  TransferTimings t;
  t.beginWaitMs = 300;
  return t;
}

// What a transfer reported, in order.
struct TransferLog {
  std::mutex lock;
  std::vector<std::pair<TransferEvent, std::uint32_t>> events;

  // The callback keeps a bare pointer to this log, so the log must outlive whatever may still call
  // it.
  TransferCallback Callback() {
    return [this](TransferEvent e, std::uint32_t v) {
      std::lock_guard lk(lock);
      events.emplace_back(e, v);
    };
  }
  std::vector<std::uint32_t> Values(TransferEvent kind) {
    std::lock_guard lk(lock);
    std::vector<std::uint32_t> out;
    for (auto& [e, v] : events)
      if (e == kind) out.push_back(v);
    return out;
  }
};

// The i / 251 term keeps 256-byte stretches from repeating: byte 0 is 0, but byte 256 is (1792 +
// 1) & 0xFF = 1.
inline std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// The device stack over the virtual cards of a private folder.
class StackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_stack.Init(&m_controller, std::make_unique<CVirtualCardBackend>(m_cards, 500), FastManager()));
  }
  void TearDown() override {
    if (m_stack.GetManager() != nullptr && m_stack.GetManager()->IsOpened()) m_stack.GetManager()->Close();
  }
  bool ConnectFirstCard() {
    return m_stack.FindDevices(kDefaultVendorId, kDefaultProductId) > 0 && m_stack.ConnectFirst();
  }
  std::string CurrentPath() const {
    const char16_t* p = m_stack.GetCurrentPath();
    return p == nullptr ? std::string() : qz4::ToUtf8(p);
  }

  // Order matters: m_cards is made from m_tmp, and m_stack, which is given a pointer to
  // m_controller, is destroyed before it.
  TempFolder m_tmp;
  std::string m_cards = m_tmp.Sub("cards");
  CParameterController m_controller;
  CHidDeviceBuilder m_stack;
};

}  // namespace qz4
