#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "HidDevice/Device/CommunicateDevice.h"
#include "HidDevice/Protocol.h"
#include "HidDevice/SyncEvent.h"
#include "HidDevice/VyLock.h"
#include "audio/ThreadObject.h"

namespace qz4 {

// Waits and pauses of the manager and its receive thread; the defaults are the
// product's, tests pass short ones.
struct DeviceManagerTimings {
  std::uint32_t closeWaitMs = 3000;     // Close: for the receive loop to end
  std::uint32_t readFailPauseMs = 200;  // receive loop: after a failed Read
  std::uint32_t idleWaitMs = 2000;      // WakeReceiver: for the previous loop to end
  std::uint32_t restartPauseMs = 400;   // WakeReceiver: around a thread restart
  std::uint32_t wakePauseMs = 100;      // WakeReceiver: after the wake-up
  std::uint32_t stopWaitMs = 2000;      // StopThread
  std::uint32_t sendAttempts = 5;       // SendNotReceive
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
//
// Threads: StartThread, StopThread and WakeReceiver are called by the manager on
// the thread that opens and closes the link; Run is the thread itself.
class CDataRecvThread final : public CThreadObject {
 public:
  explicit CDataRecvThread(const DeviceManagerTimings& timings) : m_timings(timings) {}
  ~CDataRecvThread() override;

  bool StartThread(CDeviceManager* manager);
  // Asks Run to end and waits up to the stop time for it. False when it is still
  // running: its receive loop is stuck in the transport. Such a thread cannot be
  // killed safely, so it is left to end on its own and this object must be kept.
  bool StopThread();
  // Lets the thread run one receive loop. If the previous loop is still busy
  // after the idle wait, the thread is restarted first. False when the thread
  // could not be restarted because that loop is stuck: the owner must then serve
  // with a new thread object.
  bool WakeReceiver();
  // True while Run has not ended.
  bool IsServing();

 protected:
  int Run() override;

 private:
  const DeviceManagerTimings& m_timings;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_loop = false;     // Run keeps serving
  bool m_wake = false;     // auto-reset: one receive loop asked for
  bool m_idle = true;      // no receive loop running
  bool m_serving = false;  // from StartThread until Run ends
  CDeviceManager* m_manager = nullptr;
};

// The one point through which the system talks to the card: one request and its
// reply at a time, with tries, and a receive loop on its own thread.
//
// Threads: Open, Close and IsOpened run on the thread that manages the link (the
// UI thread); SendAndReceive and SendNotReceive on one requester thread at a time;
// RecvThreadProc on the receive thread. None of them holds a lock across a call
// into the transport that can wait for the device, so Open, Close and IsOpened
// never wait for a write: Close bumps a link generation that every try checks,
// closes the transport (which cuts a write in progress short) and wakes a waiting
// request. Each waits only for bounded times.
//
// A reply counts only for the try that is waiting for it: the pending slot is
// armed just before each write, so anything received earlier is dropped; only the
// first frame of the expected code is taken per try; and where a reply carries a
// chunk index in bytes 1-2 (not both zero) it must be the request's.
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
  bool SendAndReceive(std::uint8_t* request, std::uint8_t* reply, std::uint32_t tries, std::uint32_t waitMs) override;
  bool SendNotReceive(std::uint8_t* request) override;
  void RecvThreadProc() override;

  // Whether `transport` is bound, or a write or a receive loop still uses it.
  // Its owner keeps it alive until this turns false.
  bool IsTransportInUse(const ICommunicateDevice* transport);

 private:
  struct PendingReply {
    std::uint8_t code = 0;           // expected reply code; 0 = none
    std::uint8_t index[2] = {};      // the request's bytes 1-2
    std::uint8_t* buffer = nullptr;  // the requester's 40 bytes
    bool answered = false;           // this try has its frame
    bool cancelled = false;          // Close ended the transaction
  };

  void CloseLocked();
  void WakeReceiveThread();
  void Arm(std::uint8_t code, const std::uint8_t* request, std::uint8_t* reply);
  void ClearPending();
  // Takes the open link's protocol and generation, then encrypts and checks the frame with it.
  // False when no card is open.
  bool SealRequest(std::uint8_t* request, ICommProtocol*& protocol, std::uint64_t& generation);
  // The bound transport with one more use, or null when the link of `generation`
  // is gone. Every acquired transport is released.
  ICommunicateDevice* AcquireTransport(std::uint64_t generation);
  void ReleaseTransport(ICommunicateDevice* transport);

  const DeviceManagerTimings m_timings;
  std::unique_ptr<CDataRecvThread> m_recvThread;
  std::vector<std::unique_ptr<CDataRecvThread>> m_stuckThreads;  // left to end on their own
  bool m_ready = false;

  std::mutex m_openCloseLock;                       // Open and Close one at a time
  std::mutex m_linkLock;                            // guards the link state below; never held across a transport call
  std::condition_variable m_loopEnded;              // with m_linkLock
  ICommunicateDevice* m_transport = nullptr;        // not owned
  ICommProtocol* m_protocol = nullptr;              // not owned
  std::uint64_t m_linkGeneration = 0;               // changes on every Open and Close
  std::map<const ICommunicateDevice*, int> m_uses;  // writes and receive loops in progress
  std::multiset<std::uint64_t> m_runningLoops;      // link generations of running receive loops

  VyLock m_lock;  // guards m_pending
  PendingReply m_pending;
  CSyncEvent m_replyEvent{CSyncEvent::Reset::Auto, false};
  CSyncEvent m_closing{CSyncEvent::Reset::Manual, false};  // cuts the pause after a failed read short
  std::atomic<std::int32_t> m_receiving{0};
};

}  // namespace qz4
