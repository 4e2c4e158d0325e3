#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "HidDevice/DeviceManager.h"

namespace qz4 {

// A device manager without a link: records every request and answers it as `answer`
// says (by default every request is accepted). For the users of ICommDeviceMgmt that
// need exact control of which command fails.
class FakeDeviceManager final : public ICommDeviceMgmt {
 public:
  using Frame = std::array<std::uint8_t, 40>;
  // Called on the requesting thread with the request and its index (from 0); true accepts.
  using Answer = std::function<bool(const Frame& request, std::size_t index)>;

  explicit FakeDeviceManager(Answer answer = {}) : m_answer(std::move(answer)) {}

  bool IsOpened() override { return m_open; }
  bool Open(ICommunicateDevice*, ICommProtocol*) override {
    m_open = true;
    return true;
  }
  void Close() override { m_open = false; }
  bool SendAndReceive(std::uint8_t* request, std::uint8_t* reply, std::uint32_t, std::uint32_t) override {
    Frame frame;
    std::memcpy(frame.data(), request, frame.size());
    std::size_t index = 0;
    {
      std::lock_guard lock(m_lock);
      index = m_requests.size();
      m_requests.push_back(frame);
    }
    const bool ok = m_open && (!m_answer || m_answer(frame, index));
    if (ok && reply != nullptr) {
      std::memset(reply, 0, 40);
      reply[0] = static_cast<std::uint8_t>(request[0] + 1);
    }
    return ok;
  }
  bool SendNotReceive(std::uint8_t*) override { return m_open; }
  void RecvThreadProc() override {}

  std::vector<Frame> Requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
  }

 private:
  Answer m_answer;
  std::atomic<bool> m_open{true};
  mutable std::mutex m_lock;
  std::vector<Frame> m_requests;
};

}  // namespace qz4
