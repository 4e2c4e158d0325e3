/*
 * Keeps one card connected at a time, and decides when the transport behind a connection may be
 * destroyed. A search fills a fixed table of paths, and connecting takes one of those or a path
 * from an arrival event. Each new connection closes the old link, lets its transport go, then
 * opens a fresh one through the manager. The functions at the end map arrival and removal onto
 * these calls. Init must succeed before any connection can.
 */
#include "HidDevice/HidDeviceBuilder.h"

#include <cstring>

#include "base/Log.h"
#include "base/Text.h"

namespace qz4 {

CHidDeviceBuilder::~CHidDeviceBuilder() {
  m_manager.reset();  // stops the receive threads before any transport goes
  m_transport.reset();
  m_lingering.clear();
}

void CHidDeviceBuilder::LetGo(std::unique_ptr<CHidBase> transport) {
  // Earlier leftovers are swept only here, so a transport kept in use stays until the next call or
  // the destructor.
  std::erase_if(m_lingering, [&](const std::unique_ptr<CHidBase>& t) { return !m_manager->IsTransportInUse(t.get()); });
  if (!transport) return;
  if (m_manager && m_manager->IsTransportInUse(transport.get())) {
    QZ4_LOG("transport still in use; kept until released");
    m_lingering.push_back(std::move(transport));
  }
}

bool CHidDeviceBuilder::Init(ICommProtocol* protocol, std::unique_ptr<IHidBackend> backend,
                             const DeviceManagerTimings& timings) {
  if (protocol == nullptr) return false;
  m_backend = backend ? std::move(backend) : MakeHidBackend(VirtualCardsFolderFromEnv());
  m_manager = std::make_unique<CDeviceManager>(timings);
  if (!m_manager->IsReady()) {
    m_manager.reset();
    return false;
  }
  m_protocol = protocol;
  return true;
}

std::int32_t CHidDeviceBuilder::FindDevices(std::uint16_t vid, std::uint16_t pid) {
  std::memset(m_paths, 0, sizeof m_paths);
  m_vendorId = vid;
  m_productId = pid;
  m_foundCount = 0;
  if (!m_backend) return 0;
  const std::int32_t count = CHidBase::EnumDevices(*m_backend, m_paths, vid, pid);
  // The return value is the full count while the stored one is capped: with room for 10 paths, 12
  // matches return 12 but FoundPath accepts 0 to 9.
  m_foundCount = count < kMaxFoundDevices ? count : kMaxFoundDevices;
  return count;
}

// After an empty search the table is all zeros, so ConnectPath gets an empty path and returns
// false.
bool CHidDeviceBuilder::ConnectFirst() { return ConnectPath(m_paths[0]); }

bool CHidDeviceBuilder::ConnectPath(const char16_t* path) {
  // Cleared before any check, so GetCurrentPath gives null after every failed attempt.
  m_currentPath.clear();
  if (!m_manager || !m_backend || path == nullptr || path[0] == u'\0') return false;
  // The manager must let go of the previous transport before it is destroyed.
  if (m_transport) m_manager->Close();
  LetGo(std::move(m_transport));
  auto transport = std::make_unique<CHidBase>(path, *m_backend);
  if (!m_manager->Open(transport.get(), m_protocol)) {
    LetGo(std::move(transport));
    return false;
  }
  m_transport = std::move(transport);
  m_currentPath = m_transport->DevicePath();
  return true;
}

void CHidDeviceBuilder::Disconnect() {
  // The transport object stays in m_transport; the next ConnectPath or the destructor disposes of
  // it.
  if (m_manager) m_manager->Close();
  m_currentPath.clear();
}

const char16_t* CHidDeviceBuilder::GetCurrentPath() const {
  return m_currentPath.empty() ? nullptr : m_currentPath.c_str();
}

const char16_t* CHidDeviceBuilder::FoundPath(int index) const {
  return index >= 0 && index < m_foundCount ? m_paths[index] : nullptr;
}

bool OnDeviceArrived(CHidDeviceBuilder& stack, std::u16string_view path, std::uint16_t vid, std::uint16_t pid) {
  CDeviceManager* manager = stack.GetManager();
  if (manager == nullptr || manager->IsOpened()) return false;
  std::uint16_t v = 0;
  std::uint16_t p = 0;
  if (!ParseVidPid(path, v, p) || v != vid || p != pid) return false;
  // A view need not end in a zero, which ConnectPath's plain pointer relies on.
  const std::u16string copy(path);
  return stack.ConnectPath(copy.c_str());
}

bool OnDeviceRemoved(CHidDeviceBuilder& stack, std::u16string_view path) {
  CDeviceManager* manager = stack.GetManager();
  const char16_t* current = stack.GetCurrentPath();
  if (manager == nullptr || !manager->IsOpened() || current == nullptr || !qz4::EqualsNoCase(path, current))
    return false;
  stack.Disconnect();
  return true;
}

bool ConnectRemainingCard(CHidDeviceBuilder& stack, std::uint16_t vid, std::uint16_t pid) {
  CDeviceManager* manager = stack.GetManager();
  if (manager == nullptr) return false;
  if (manager->IsOpened()) return true;
  // Only the first path found is tried; if it fails to open, the result is false even when others
  // matched.
  return stack.FindDevices(vid, pid) > 0 && stack.ConnectFirst();
}

}  // namespace qz4
