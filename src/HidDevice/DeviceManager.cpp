#include "HidDevice/DeviceManager.h"

#include <cstring>
#include <thread>

#include "base/Log.h"

namespace qz4 {

namespace {

void Pause(std::uint32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// ---- CDataRecvThread ----

CDataRecvThread::~CDataRecvThread() {
  // A stuck loop is waited for here: its thread still uses this object.
  if (!StopThread()) QZ4_LOG("receive loop still busy at exit; waiting for it");
  Stop(m_timings.stopWaitMs);
}

bool CDataRecvThread::StartThread(CDeviceManager* manager) {
  if (manager == nullptr || IsRunning()) return false;
  {
    std::lock_guard lk(m_lock);
    m_manager = manager;
    m_wake = false;
    m_loop = true;
    m_idle = true;
    m_serving = true;
  }
  if (!Start()) {
    std::lock_guard lk(m_lock);
    m_loop = false;
    m_serving = false;
    return false;
  }
  return true;
}

bool CDataRecvThread::StopThread() {
  {
    std::unique_lock lk(m_lock);
    if (m_serving) {
      m_loop = false;
      m_wake = true;
      m_changed.notify_all();
      if (!m_changed.wait_for(lk, std::chrono::milliseconds(m_timings.stopWaitMs), [&] { return !m_serving; }))
        return false;  // never joined: that would wait for the stuck loop without end
    }
  }
  Stop(m_timings.stopWaitMs);  // Run has returned: this only collects the thread
  return true;
}

bool CDataRecvThread::IsServing() {
  std::lock_guard lk(m_lock);
  return m_serving;
}

bool CDataRecvThread::WakeReceiver() {
  bool idle;
  {
    std::unique_lock lk(m_lock);
    idle = m_changed.wait_for(lk, std::chrono::milliseconds(m_timings.idleWaitMs), [&] { return m_idle; });
  }
  if (!idle) {
    // A previous receive loop is still busy: start the thread afresh.
    CDeviceManager* manager;
    {
      std::lock_guard lk(m_lock);
      manager = m_manager;
    }
    if (!StopThread()) return false;
    Pause(m_timings.restartPauseMs);
    if (!StartThread(manager)) {
      QZ4_LOG("receive thread not restarted");
      return false;
    }
    Pause(m_timings.restartPauseMs);
  }
  {
    std::lock_guard lk(m_lock);
    m_wake = true;
  }
  m_changed.notify_all();
  Pause(m_timings.wakePauseMs);
  return true;
}

int CDataRecvThread::Run() {
  std::unique_lock lk(m_lock);
  while (m_loop) {
    m_changed.wait(lk, [&] { return m_wake; });
    m_wake = false;
    if (!m_loop) break;
    if (m_manager == nullptr) continue;
    CDeviceManager* manager = m_manager;
    m_idle = false;
    lk.unlock();
    manager->RecvThreadProc();
    lk.lock();
    m_idle = true;
    m_changed.notify_all();
  }
  m_serving = false;
  m_changed.notify_all();
  return 0;
}

// ---- CDeviceManager ----

CDeviceManager::CDeviceManager(const DeviceManagerTimings& timings)
    : m_timings(timings), m_recvThread(std::make_unique<CDataRecvThread>(m_timings)) {
  m_ready = m_recvThread->StartThread(this);
  if (!m_ready) QZ4_LOG("receive thread not started");
}

CDeviceManager::~CDeviceManager() {
  // The owner closes first; if it did not, a receive loop would keep the thread busy.
  if (m_receiving.load() == 1) Close();
  // Threads whose loop is stuck still use this object: their destructors wait.
  m_recvThread.reset();
  m_stuckThreads.clear();
}

bool CDeviceManager::IsOpened() {
  // The transport's IsOpened only looks at its state, so holding the lock is brief.
  std::lock_guard lk(m_linkLock);
  return m_transport != nullptr && m_transport->IsOpened();
}

bool CDeviceManager::IsTransportInUse(const ICommunicateDevice* transport) {
  std::lock_guard lk(m_linkLock);
  const auto use = m_uses.find(transport);
  return m_transport == transport || (use != m_uses.end() && use->second > 0);
}

bool CDeviceManager::Open(ICommunicateDevice* transport, ICommProtocol* protocol) {
  if (transport == nullptr || protocol == nullptr) return false;
  std::lock_guard oc(m_openCloseLock);
  bool bound;
  {
    std::lock_guard lk(m_linkLock);
    bound = m_transport != nullptr;
  }
  if (bound) CloseLocked();
  if (!transport->IsOpened() && !transport->OpenDevice()) return false;
  {
    std::lock_guard lk(m_linkLock);
    m_transport = transport;
    m_protocol = protocol;
    ++m_linkGeneration;
  }
  // The device's output report must carry exactly one frame.
  if (transport->GetOutputLength() != protocol->GetFrameLength()) {
    CloseLocked();
    return false;
  }
  m_closing.ResetEvent();
  m_receiving = 1;
  WakeReceiveThread();
  protocol->AttachManager(this);
  return true;
}

void CDeviceManager::WakeReceiveThread() {
  // Threads left behind earlier whose loop has ended since can go now.
  std::erase_if(m_stuckThreads, [](const std::unique_ptr<CDataRecvThread>& t) { return !t->IsServing(); });
  if (m_recvThread->WakeReceiver()) return;
  // POSIX offers no safe way to kill the thread of a loop stuck in the transport:
  // leave it to end on its own (it leaves without touching the new link) and
  // serve with a new thread.
  QZ4_LOG("receive loop stuck; serving with a new receive thread");
  m_stuckThreads.push_back(std::move(m_recvThread));
  m_recvThread = std::make_unique<CDataRecvThread>(m_timings);
  if (!m_recvThread->StartThread(this) || !m_recvThread->WakeReceiver()) QZ4_LOG("receive thread not restarted");
}

void CDeviceManager::Close() {
  std::lock_guard oc(m_openCloseLock);
  CloseLocked();
}

void CDeviceManager::CloseLocked() {
  m_receiving = 0;
  m_closing.Set();
  ICommunicateDevice* transport;
  std::uint64_t closing;
  {
    std::lock_guard lk(m_linkLock);
    transport = m_transport;
    closing = m_linkGeneration++;  // no try writes to this link any more
  }
  {
    std::lock_guard lk(m_lock);
    if (m_pending.code != 0) {
      m_pending.cancelled = true;  // the waiting request fails now, not after its wait
      m_replyEvent.Set();
    }
  }
  if (transport != nullptr) transport->AbortRead();
  ICommProtocol* protocol;
  {
    std::unique_lock lk(m_linkLock);
    // Only a loop that was started will end; a failed Open must not wait here.
    if (!m_loopEnded.wait_for(lk, std::chrono::milliseconds(m_timings.closeWaitMs),
                              [&] { return !m_runningLoops.contains(closing); }))
      QZ4_LOG("receive loop did not end within %u ms", m_timings.closeWaitMs);
    transport = m_transport;
    m_transport = nullptr;
    protocol = m_protocol;
    m_protocol = nullptr;
  }
  // Also ends a write in progress on another thread at once.
  if (transport != nullptr) transport->CloseDevice();
  if (protocol != nullptr) protocol->DetachManager();
}

ICommunicateDevice* CDeviceManager::AcquireTransport(std::uint64_t generation) {
  std::lock_guard lk(m_linkLock);
  if (m_linkGeneration != generation || m_transport == nullptr) return nullptr;
  ++m_uses[m_transport];
  return m_transport;
}

void CDeviceManager::ReleaseTransport(ICommunicateDevice* transport) {
  std::lock_guard lk(m_linkLock);
  const auto use = m_uses.find(transport);
  if (use != m_uses.end() && --use->second <= 0) m_uses.erase(use);
}

void CDeviceManager::Arm(std::uint8_t code, const std::uint8_t* request, std::uint8_t* reply) {
  std::lock_guard lk(m_lock);
  std::memset(reply, 0, kFrameLength);
  m_pending = {code, {request[1], request[2]}, reply, false, false};
  m_replyEvent.ResetEvent();
}

void CDeviceManager::ClearPending() {
  std::lock_guard lk(m_lock);
  m_pending = {};
}

bool CDeviceManager::SealRequest(std::uint8_t* request, ICommProtocol*& protocol, std::uint64_t& generation) {
  {
    std::lock_guard lk(m_linkLock);
    if (m_protocol == nullptr || m_transport == nullptr) return false;
    protocol = m_protocol;
    generation = m_linkGeneration;
  }
  protocol->EncryptFrame(request);
  protocol->FillCheckByte(request);
  return true;
}

bool CDeviceManager::SendAndReceive(std::uint8_t* request, std::uint8_t* reply, std::uint32_t tries,
                                    std::uint32_t waitMs) {
  ICommProtocol* protocol = nullptr;
  std::uint64_t generation = 0;
  if (!SealRequest(request, protocol, generation)) return false;
  const std::int32_t length = protocol->GetFrameLength();
  const auto expected = static_cast<std::uint8_t>(request[0] + 1);
  std::memset(reply, 0, kFrameLength);

  for (std::uint32_t t = 0; t < tries; ++t) {
    // Armed afresh before each write: whatever was received until now answers an
    // earlier try or request and must not count for this one.
    Arm(expected, request, reply);
    ICommunicateDevice* transport = AcquireTransport(generation);
    if (transport == nullptr) break;  // closed under us
    const bool written = transport->Write(request, length);
    ReleaseTransport(transport);
    if (!written) {
      QZ4_LOG("Send failed. cmd=0x%02x", request[0]);
      continue;
    }
    if (m_replyEvent.Wait(waitMs)) {
      std::lock_guard lk(m_lock);
      if (m_pending.cancelled) break;
      if (protocol->CheckReply(reply, expected)) {
        m_pending = {};
        protocol->DecryptFrame(reply);
        return true;
      }
    }
    QZ4_LOG("WaitTimeout. cmd=0x%02x", request[0]);
  }
  ClearPending();
  return false;
}

bool CDeviceManager::SendNotReceive(std::uint8_t* request) {
  ICommProtocol* protocol = nullptr;
  std::uint64_t generation = 0;
  if (!SealRequest(request, protocol, generation)) return false;
  const std::int32_t length = protocol->GetFrameLength();
  for (std::uint32_t attempt = 0; attempt < m_timings.sendAttempts; ++attempt) {
    ICommunicateDevice* transport = AcquireTransport(generation);
    if (transport == nullptr) return false;
    const bool written = transport->Write(request, length);
    ReleaseTransport(transport);
    if (written) return true;
    QZ4_LOG("send failed. cmd=0x%02x", request[0]);
  }
  return false;
}

void CDeviceManager::RecvThreadProc() {
  ICommunicateDevice* transport;
  ICommProtocol* protocol;
  std::uint64_t generation;
  {
    std::lock_guard lk(m_linkLock);
    transport = m_transport;
    protocol = m_protocol;
    generation = m_linkGeneration;
    if (transport == nullptr) return;
    ++m_uses[transport];
    m_runningLoops.insert(generation);
  }
  auto current = [&] {
    std::lock_guard lk(m_linkLock);
    return m_linkGeneration == generation;
  };
  while (m_receiving.load() == 1 && current()) {
    const std::uint8_t* frame = nullptr;
    const bool ok = transport->Read(&frame, kInfiniteWait);
    // Woken by Close, or a loop of an earlier link that was stuck: the frame means nothing.
    if (m_receiving.load() == 0 || !current()) break;
    if (ok && frame != nullptr) {
      bool taken = false;
      {
        std::lock_guard lk(m_lock);
        const PendingReply& p = m_pending;
        const bool noIndex = frame[1] == 0 && frame[2] == 0;
        if (p.code != 0 && p.code == frame[0] && !p.cancelled && !p.answered &&
            (noIndex || (frame[1] == p.index[0] && frame[2] == p.index[1]))) {
          std::memcpy(m_pending.buffer, frame, kFrameLength);
          m_pending.answered = true;  // a second answer must not overwrite the first
          m_replyEvent.Set();
          taken = true;
        }
      }
      if (!taken && protocol != nullptr) protocol->OnDeviceFrame(frame);
    } else {
      QZ4_LOG(" CDeviceManager::RecvThreadProc() -- read return %d", 0);
      m_closing.Wait(m_timings.readFailPauseMs);
    }
  }
  {
    std::lock_guard lk(m_linkLock);
    m_runningLoops.erase(m_runningLoops.find(generation));
    const auto use = m_uses.find(transport);
    if (use != m_uses.end() && --use->second <= 0) m_uses.erase(use);
  }
  m_loopEnded.notify_all();
}

}  // namespace qz4
