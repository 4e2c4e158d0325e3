/*
 * Stands in for the transport and the protocol so that the code above them can run without
 * hardware. A write queues a reply, and a read on another thread takes it from that queue; Push
 * adds frames that no write caused. One mutex guards the transport's state, and one condition
 * variable wakes readers, held writes and waiting tests alike, hence notify_all throughout. To
 * test a hang, switch it on, start the call, wait until it is counted as hanging, then release it.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "HidDevice/Device/CommunicateDevice.h"
#include "HidDevice/Protocol.h"

namespace qz4 {

// A transport without a device: records writes, and answers each write with a valid
// reply of code + 1 when `answer` is set.
class FakeTransport final : public ICommunicateDevice {
 public:
  explicit FakeTransport(int outputPayload = 40, bool answer = true) : m_output(outputPayload), m_answer(answer) {}

  bool IsOpened() override {
    std::lock_guard lk(m_lock);
    return m_open;
  }
  bool OpenDevice() override {
    std::lock_guard lk(m_lock);
    if (m_open) return false;
    m_open = true;
    return true;
  }
  void CloseDevice() override {
    std::lock_guard lk(m_lock);
    m_open = false;
    // Counts calls, so closing a transport that is already closed adds one too.
    ++m_closes;
    m_changed.notify_all();
  }
  bool Write(const std::uint8_t* payload, std::int32_t length) override {
    std::unique_lock lk(m_lock);
    if (!m_open) return false;
    if (m_stallWrites) {
      // A device that takes no report: only CloseDevice ends the write.
      ++m_stalledWrites;
      m_changed.notify_all();
      m_changed.wait(lk, [&] { return !m_open; });
      --m_stalledWrites;
      m_changed.notify_all();
      // A stalled write fails and is not recorded, so Writes() does not count it.
      return false;
    }
    m_writes.emplace_back(payload, payload + length);
    if (m_answer) {
      DeviceFrame reply;
      // A request starting with 0x10 is answered with 0x11; the cast wraps 0xFF to 0x00.
      reply.bytes[0] = static_cast<std::uint8_t>(payload[0] + 1);
      reply.bytes[3] = 0xFF;
      // Computed last, because it covers bytes 0 to 38, which must be final by then.
      reply.bytes[39] = ComputeCheckByte(reply.bytes, 39);
      m_incoming.push_back(reply);
      m_changed.notify_all();
    }
    return true;
  }
  bool Read(const std::uint8_t** payload, std::uint32_t) override {
    std::unique_lock lk(m_lock);
    // Checked only on entry: a read already waiting below is not caught by a later StickReads.
    if (m_stuckReads) {
      // A read that neither AbortRead nor CloseDevice ends, until the test lets it go.
      ++m_stuckReaders;
      m_changed.notify_all();
      m_changed.wait(lk, [&] { return !m_stuckReads; });
      --m_stuckReaders;
      m_changed.notify_all();
      // With nothing queued, the released read still succeeds and hands out zeros. A pending abort
      // is left for the next read.
      std::memset(m_buffer, 0, sizeof m_buffer);
      if (!m_incoming.empty()) {
        std::memcpy(m_buffer, m_incoming.front().bytes, 40);
        m_incoming.pop_front();
      }
      if (payload != nullptr) *payload = m_buffer;
      return true;
    }
    // The timeout argument is ignored; this waits as long as it takes.
    m_changed.wait(lk, [&] { return m_abort || !m_incoming.empty() || !m_open; });
    std::memset(m_buffer, 0, sizeof m_buffer);
    // An abort goes ahead of queued frames and ends one read, successfully and with a zeroed
    // buffer. It is remembered if no read is waiting yet.
    if (m_abort) {
      m_abort = false;
    } else if (!m_incoming.empty()) {
      std::memcpy(m_buffer, m_incoming.front().bytes, 40);
      // Frames still queued after a close are delivered first; a read fails only once the queue is
      // empty.
      m_incoming.pop_front();
    } else {
      return false;
    }
    // Points into the member buffer, so the next read overwrites what the caller sees.
    if (payload != nullptr) *payload = m_buffer;
    return true;
  }
  void AbortRead() override {
    std::lock_guard lk(m_lock);
    m_abort = true;
    m_changed.notify_all();
  }
  std::int32_t GetInputLength() override { return 40; }
  // IsOpened takes m_lock, which is not recursive, so never call this with the lock held.
  std::int32_t GetOutputLength() override { return IsOpened() ? m_output : -1; }

  void Push(const DeviceFrame& frame) {
    std::lock_guard lk(m_lock);
    m_incoming.push_back(frame);
    m_changed.notify_all();
  }
  // Later writes hang until CloseDevice.
  void StallWrites() {
    std::lock_guard lk(m_lock);
    m_stallWrites = true;
  }
  // Later reads hang until ReleaseReads; a pushed frame is then what they return.
  void StickReads() {
    std::lock_guard lk(m_lock);
    m_stuckReads = true;
  }
  void ReleaseReads() {
    std::lock_guard lk(m_lock);
    m_stuckReads = false;
    m_changed.notify_all();
  }
  // Waits until a write or a read hangs as asked.
  bool WaitForStalledWrite() {
    return WaitFor([&] { return m_stalledWrites > 0; });
  }
  bool WaitForStuckReader() {
    return WaitFor([&] { return m_stuckReaders > 0; });
  }
  bool WaitForNoStuckReader() {
    return WaitFor([&] { return m_stuckReaders == 0; });
  }
  std::size_t Writes() {
    std::lock_guard lk(m_lock);
    return m_writes.size();
  }
  int Closes() {
    std::lock_guard lk(m_lock);
    return m_closes;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  // The predicate runs under m_lock and must not call the locking methods. Gives false after 30
  // seconds, so a broken test fails instead of hanging.
  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock lk(m_lock);
    return m_changed.wait_for(lk, std::chrono::seconds(30), done);
  }

  bool m_open = false;
  bool m_stallWrites = false;
  bool m_stuckReads = false;
  int m_stalledWrites = 0;
  int m_stuckReaders = 0;
  bool m_abort = false;
  int m_closes = 0;
  int m_output;
  bool m_answer;
  std::vector<std::vector<std::uint8_t>> m_writes;
  std::deque<DeviceFrame> m_incoming;
  std::uint8_t m_buffer[128] = {};
};

// A protocol that notes the frames nobody asked for and who attached it.
class RecordingProtocol final : public CProtocol {
 public:
  void OnDeviceFrame(const std::uint8_t* frame) override {
    std::lock_guard lk(m_lock);
    // Keeps the first byte alone, in order of arrival.
    m_codes.push_back(frame[0]);
  }
  void AttachManager(ICommDeviceMgmt* manager) override {
    std::lock_guard lk(m_lock);
    m_manager = manager;
  }
  std::int32_t DetachManager() override {
    std::lock_guard lk(m_lock);
    m_manager = nullptr;
    return 0;
  }
  std::vector<std::uint8_t> Codes() {
    std::lock_guard lk(m_lock);
    return m_codes;
  }
  ICommDeviceMgmt* Manager() {
    std::lock_guard lk(m_lock);
    return m_manager;
  }

 private:
  std::mutex m_lock;
  std::vector<std::uint8_t> m_codes;
  ICommDeviceMgmt* m_manager = nullptr;
};

}  // namespace qz4
