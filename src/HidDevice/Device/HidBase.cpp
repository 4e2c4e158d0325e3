/*
 * Carries raw reports between the device manager and one HID interface. Opening stores a shared
 * link from the backend; reading, writing and aborting each take their own reference to it, so
 * closing can drop the stored one while they still run. Report lengths count the leading report id
 * byte, while callers see only the payload after it.
 */
#include "HidDevice/Device/HidBase.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"

namespace qz4 {

CHidBase::CHidBase(const char16_t* path, IHidBackend& backend) : m_backend(backend) {
  if (path != nullptr) qz4::CopyToFixed(m_devicePath, std::u16string_view(path));
}

CHidBase::~CHidBase() { CloseDevice(); }

std::shared_ptr<IHidLink> CHidBase::CurrentLink() {
  std::lock_guard lk(m_linkLock);
  return m_link;
}

bool CHidBase::IsOpened() { return CurrentLink() != nullptr; }

bool CHidBase::OpenDevice() {
  // Held across the backend call, so two threads cannot both open a link; CurrentLink callers wait
  // meanwhile.
  std::lock_guard lk(m_linkLock);
  if (m_link) {
    QZ4_LOG("One device is already opened.");
    return false;
  }
  HidOpenResult opened = m_backend.Open(qz4::ToUtf8(qz4::FixedView(m_devicePath)));
  switch (opened.status) {
    case HidOpenStatus::Opened:
      break;
    case HidOpenStatus::Unavailable:
      return false;
    case HidOpenStatus::NoReportInfo:
      QZ4_LOG("HidD_GetPreparsedData failed.");
      return false;
    case HidOpenStatus::NoEvent:
      QZ4_LOG("CreateEvent failed.");
      return false;
    case HidOpenStatus::NoWriteHandle:
      QZ4_LOG("CreateFile for write error.");
      return false;
  }
  const int input = opened.link->InputReportLength();
  const int output = opened.link->OutputReportLength();
  m_inputLength = input;
  m_outputLength = output;
  // Both reports must fit the fixed 128-byte buffers, because Read and Write pass these lengths on
  // without checking them again. The link is stored only after this test, so a refused one is
  // never visible to other threads.
  if (input < 1 || input > kReportBufferBytes || output < 1 || output > kReportBufferBytes) {
    QZ4_LOG("invalide device report byte length.");
    return false;
  }
  m_link = std::move(opened.link);
  return true;
}

void CHidBase::CloseDevice() {
  std::shared_ptr<IHidLink> link;
  {
    // The link is taken out under the lock but shut down after it is released, so CurrentLink
    // never waits for Shutdown. A second close finds null and does nothing.
    std::lock_guard lk(m_linkLock);
    link = std::move(m_link);
    m_link.reset();
    m_inputLength = 0;
    m_outputLength = 0;
  }
  // A Read or Write still using it keeps its own reference; end both so they let go.
  if (link) link->Shutdown();
}

bool CHidBase::Write(const std::uint8_t* payload, std::int32_t length) {
  const std::shared_ptr<IHidLink> link = CurrentLink();
  const std::int32_t reportLength = link ? link->OutputReportLength() : m_outputLength.load();
  // One byte is reserved for the report id: with a 41-byte report, at most 40 payload bytes pass.
  if (payload == nullptr || length <= 0 || length > reportLength - 1) {
    QZ4_LOG("invalide parameter.");
    return false;
  }
  if (!link) {
    QZ4_LOG("Please OpenDevice before Write.");
    return false;
  }
  std::lock_guard lk(m_writeLock);
  // Clearing leaves report id 0 in byte 0 and pads a short payload with zeros, since the full
  // report length is sent.
  std::memset(m_writeBuffer, 0, sizeof m_writeBuffer);
  std::memcpy(m_writeBuffer + 1, payload, static_cast<std::size_t>(length));
  if (!link->WriteReport(m_writeBuffer, static_cast<std::size_t>(reportLength))) {
    QZ4_LOG("error code %ld", static_cast<long>(errno));
    return false;
  }
  return true;
}

bool CHidBase::Read(const std::uint8_t** payload, std::uint32_t timeoutMs) {
  const std::shared_ptr<IHidLink> link = CurrentLink();
  if (!link) {
    QZ4_LOG("Please OpenDevice before Read.");
    return false;
  }
  const int length = link->InputReportLength();
  // No lock guards this buffer, so only one thread may be in Read.
  std::memset(m_readBuffer, 0, sizeof m_readBuffer);
  switch (link->ReadReport(m_readBuffer, static_cast<std::size_t>(length), timeoutMs)) {
    case IHidLink::ReadResult::Report:
    case IHidLink::ReadResult::Aborted:  // the caller's own stop flag tells the two apart
      if (payload != nullptr) *payload = m_readBuffer + 1;
      return true;
    case IHidLink::ReadResult::Timeout:
    case IHidLink::ReadResult::Failed:
      break;
  }
  return false;
}

void CHidBase::AbortRead() {
  if (const std::shared_ptr<IHidLink> link = CurrentLink()) link->AbortRead();
}

std::int32_t CHidBase::EnumDevices(IHidBackend& backend, char16_t (*paths)[kDevicePathUnits], std::uint16_t vid,
                                   std::uint16_t pid) {
  std::vector<std::string> found;
  backend.Enumerate(vid, pid, found);
  if (paths != nullptr) {
    for (std::size_t i = 0; i < found.size() && i < kMaxFoundDevices; ++i) {
      if (!qz4::CopyToFixed(paths[i], qz4::ToUtf16(found[i]))) QZ4_LOG("device path cut: %s", found[i].c_str());
    }
  }
  // With 12 matches, 10 paths are stored but 12 is returned, so callers must cap their index.
  return static_cast<std::int32_t>(found.size());
}

}  // namespace qz4
