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

CDataRecvThread::~CDataRecvThread() { StopThread(); }

bool CDataRecvThread::StartThread(CDeviceManager* manager) {
  if (manager == nullptr || IsRunning()) return false;
  {
    std::lock_guard lk(m_lock);
    m_manager = manager;
    m_wake = false;
    m_loop = true;
  }
  if (!Start()) {
    std::lock_guard lk(m_lock);
    m_loop = false;
    return false;
  }
  return true;
}

void CDataRecvThread::StopThread() {
  if (!IsRunning()) {
    Stop(0);  // collects a thread that has ended on its own
    return;
  }
  {
    std::lock_guard lk(m_lock);
    m_loop = false;
    m_wake = true;
  }
  m_changed.notify_all();
  Stop(m_timings.stopWaitMs);
}

void CDataRecvThread::WakeReceiver() {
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
    StopThread();
    Pause(m_timings.restartPauseMs);
    if (!StartThread(manager)) QZ4_LOG("receive thread not restarted");
    Pause(m_timings.restartPauseMs);
  }
  {
    std::lock_guard lk(m_lock);
    m_wake = true;
  }
  m_changed.notify_all();
  Pause(m_timings.wakePauseMs);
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
  m_recvThread->StopThread();
}

bool CDeviceManager::IsOpened() {
  std::lock_guard lk(m_linkLock);
  return m_transport != nullptr && m_transport->IsOpened();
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
  m_recvThread->WakeReceiver();
  protocol->AttachManager(this);
  return true;
}

void CDeviceManager::Close() {
  std::lock_guard oc(m_openCloseLock);
  CloseLocked();
}

void CDeviceManager::CloseLocked() {
  m_receiveFinished.ResetEvent();
  const bool loopRunning = m_receiving.exchange(0) == 1;
  m_closing.Set();
  ICommunicateDevice* transport;
  {
    std::lock_guard lk(m_linkLock);
    transport = m_transport;
    ++m_linkGeneration;  // no try writes to this link any more
  }
  {
    std::lock_guard lk(m_lock);
    if (m_pending.code != 0) {
      m_pending.cancelled = true;  // the waiting request fails now, not after its wait
      m_replyEvent.Set();
    }
  }
  if (transport != nullptr) transport->AbortRead();
  // Only a loop that was started will signal its end; a failed Open must not wait here.
  if (loopRunning) m_receiveFinished.Wait(m_timings.closeWaitMs);
  ICommProtocol* protocol;
  {
    std::lock_guard lk(m_linkLock);
    if (m_transport != nullptr) m_transport->CloseDevice();
    m_transport = nullptr;
    protocol = m_protocol;
    m_protocol = nullptr;
  }
  if (protocol != nullptr) protocol->DetachManager();
}

void CDeviceManager::ClearPending() {
  std::lock_guard lk(m_lock);
  m_pending = {};
}

bool CDeviceManager::SendAndReceive(std::uint8_t* request, std::uint8_t* reply, std::uint32_t tries,
                                    std::uint32_t waitMs) {
  ICommProtocol* protocol;
  std::uint64_t generation;
  {
    std::lock_guard lk(m_linkLock);
    if (m_protocol == nullptr || m_transport == nullptr) return false;
    protocol = m_protocol;
    generation = m_linkGeneration;
  }
  protocol->EncryptFrame(request);
  protocol->FillCheckByte(request);
  const std::int32_t length = protocol->GetFrameLength();
  const auto expected = static_cast<std::uint8_t>(request[0] + 1);

  std::memset(reply, 0, kFrameLength);
  m_replyEvent.ResetEvent();
  {
    std::lock_guard lk(m_lock);
    m_pending = {expected, reply, false};
  }

  for (std::uint32_t t = 0; t < tries; ++t) {
    bool written;
    {
      std::lock_guard lk(m_linkLock);
      if (m_linkGeneration != generation || m_transport == nullptr) break;  // closed under us
      written = m_transport->Write(request, length);
    }
    if (!written) {
      QZ4_LOG("Send failed. cmd=0x%02x", request[0]);
      continue;
    }
    if (m_replyEvent.Wait(waitMs)) {
      std::lock_guard lk(m_lock);
      if (m_pending.cancelled) break;
      // Checked under the lock: a late duplicate reply may be copied in meanwhile.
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
  ICommProtocol* protocol;
  std::uint64_t generation;
  {
    std::lock_guard lk(m_linkLock);
    if (m_protocol == nullptr || m_transport == nullptr) return false;
    protocol = m_protocol;
    generation = m_linkGeneration;
  }
  protocol->EncryptFrame(request);
  protocol->FillCheckByte(request);
  const std::int32_t length = protocol->GetFrameLength();
  for (std::uint32_t attempt = 0; attempt < m_timings.sendAttempts; ++attempt) {
    {
      std::lock_guard lk(m_linkLock);
      if (m_linkGeneration != generation || m_transport == nullptr) return false;
      if (m_transport->Write(request, length)) return true;
    }
    QZ4_LOG("send failed. cmd=0x%02x", request[0]);
  }
  return false;
}

void CDeviceManager::RecvThreadProc() {
  ICommunicateDevice* transport;
  ICommProtocol* protocol;
  {
    std::lock_guard lk(m_linkLock);
    transport = m_transport;
    protocol = m_protocol;
  }
  while (transport != nullptr && m_receiving.load() == 1) {
    const std::uint8_t* frame = nullptr;
    const bool ok = transport->Read(&frame, kInfiniteWait);
    if (m_receiving.load() == 0) break;  // woken by Close; the frame of an aborted read means nothing
    if (ok && frame != nullptr) {
      bool taken = false;
      {
        std::lock_guard lk(m_lock);
        if (m_pending.code != 0 && m_pending.code == frame[0] && !m_pending.cancelled) {
          std::memcpy(m_pending.buffer, frame, kFrameLength);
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
  m_receiveFinished.Set();
}

}  // namespace qz4
