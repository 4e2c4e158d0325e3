#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "HidDevice/Device/CommunicateDevice.h"
#include "HidDevice/Protocol.h"
#include "HidDevice/SyncEvent.h"
#include "HidDevice/VyLock.h"
#include "audio/ThreadObject.h"

namespace qz4 {

// Waits and pauses of the manager and its receive thread; the defaults are the
// product's, tests pass short ones.
struct DeviceManagerTimings {
  std::uint32_t closeWaitMs = 3000;      // Close: for the receive loop to end
  std::uint32_t readFailPauseMs = 200;   // receive loop: after a failed Read
  std::uint32_t idleWaitMs = 2000;       // WakeReceiver: for the previous loop to end
  std::uint32_t restartPauseMs = 400;    // WakeReceiver: around a thread restart
  std::uint32_t wakePauseMs = 100;       // WakeReceiver: after the wake-up
  std::uint32_t stopWaitMs = 2000;       // StopThread
  std::uint32_t sendAttempts = 5;        // SendNotReceive
};

class ICommDeviceMgmt {
 public:
  virtual ~ICommDeviceMgmt() = default;
  virtual bool IsOpened() = 0;
  virtual bool Open(ICommunicateDevice* transport, ICommProtocol* protocol) = 0;
  virtual void Close() = 0;
  // `request` is prepared in place (scrambled, check byte filled); `reply` has 40 bytes.
  virtual bool SendAndReceive(std::uint8_t* request, std::uint8_t* reply, std::uint32_t tries,
                              std::uint32_t waitMs) = 0;
  virtual bool SendNotReceive(std::uint8_t* request) = 0;
  virtual void RecvThreadProc() = 0;
};

class CDeviceManager;

// The manager's receive thread: parked until WakeReceiver, then runs one receive
// loop of the manager, and parks again.
class CDataRecvThread final : public CThreadObject {
 public:
  explicit CDataRecvThread(const DeviceManagerTimings& timings) : m_timings(timings) {}
  ~CDataRecvThread() override;

  bool StartThread(CDeviceManager* manager);
  void StopThread();
  void WakeReceiver();

 protected:
  int Run() override;

 private:
  const DeviceManagerTimings& m_timings;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_loop = false;   // Run keeps serving
  bool m_wake = false;   // auto-reset: one receive loop asked for
  bool m_idle = true;    // no receive loop running
  CDeviceManager* m_manager = nullptr;
};

// The one point through which the system talks to the card: one request and its
// reply at a time, with tries, and a receive loop on its own thread.
//
// Closing while another thread is in SendAndReceive is safe: the transport is
// written and closed under one lock, Close bumps a link generation that every try
// checks before writing, and Close wakes the waiting request, which then fails at
// once.
class CDeviceManager final : public ICommDeviceMgmt {
 public:
  explicit CDeviceManager(const DeviceManagerTimings& timings = {});
  ~CDeviceManager() override;
  CDeviceManager(const CDeviceManager&) = delete;
  CDeviceManager& operator=(const CDeviceManager&) = delete;

  // False when the receive thread could not be started.
  bool IsReady() const { return m_ready; }

  bool IsOpened() override;
  bool Open(ICommunicateDevice* transport, ICommProtocol* protocol) override;
  void Close() override;
  bool SendAndReceive(std::uint8_t* request, std::uint8_t* reply, std::uint32_t tries,
                      std::uint32_t waitMs) override;
  bool SendNotReceive(std::uint8_t* request) override;
  void RecvThreadProc() override;

 private:
  struct PendingReply {
    std::uint8_t code = 0;             // expected reply code; 0 = none
    std::uint8_t* buffer = nullptr;    // the requester's 40 bytes
    bool cancelled = false;            // Close ended the transaction
  };

  void CloseLocked();
  void ClearPending();

  const DeviceManagerTimings m_timings;
  std::unique_ptr<CDataRecvThread> m_recvThread;
  bool m_ready = false;

  std::mutex m_openCloseLock;                 // Open and Close one at a time
  std::mutex m_linkLock;                      // guards the three below; held across Write and CloseDevice
  ICommunicateDevice* m_transport = nullptr;  // not owned
  ICommProtocol* m_protocol = nullptr;        // not owned
  std::uint64_t m_linkGeneration = 0;         // changes on every Open and Close

  VyLock m_lock;  // guards m_pending
  PendingReply m_pending;
  CSyncEvent m_receiveFinished{CSyncEvent::Reset::Manual, false};
  CSyncEvent m_replyEvent{CSyncEvent::Reset::Auto, false};
  CSyncEvent m_closing{CSyncEvent::Reset::Manual, false};  // cuts the pause after a failed read short
  std::atomic<std::int32_t> m_receiving{0};
};

}  // namespace qz4
