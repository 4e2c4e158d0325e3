/*
 * Finds devices through hidapi and opens their hidraw nodes directly. Backends share a locked user
 * count, so that hidapi is initialised once for all of them. Enumerate returns paths that carry
 * the ids; Open cuts such a path back to its node, reads the report lengths through a first
 * descriptor and gives a second one to CFdLink.
 */
#include "platform/hid/HidrawBackend.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "platform/hid/FdLink.h"
#include "platform/hid/InterfacePath.h"
#include "platform/hid/ReportDescriptor.h"

namespace qz4 {

namespace {

// hidapi keeps process-wide state: initialise it with the first backend and
// release it with the last.
std::mutex g_hidapiLock;
int g_hidapiUsers = 0;

bool ReadDescriptor(int fd, ReportLengths& lengths) {
  int size = 0;
  if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) return false;
  hidraw_report_descriptor descriptor{};
  // HIDIOCGRDESC takes the number of bytes to copy from this field, so it must be set before the
  // call.
  descriptor.size = static_cast<__u32>(size);
  if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return false;
  return ParseReportLengths(descriptor.value, descriptor.size, lengths);
}

}  // namespace

CHidrawBackend::CHidrawBackend() {
  std::lock_guard lk(g_hidapiLock);
  // On failure the count stays as it was and m_initialised stays false, so the destructor will not
  // give back a use that was never counted.
  if (g_hidapiUsers == 0 && hid_init() != 0) {
    QZ4_LOG("hid_init failed");
    return;
  }
  ++g_hidapiUsers;
  m_initialised = true;
}

CHidrawBackend::~CHidrawBackend() {
  if (!m_initialised) return;
  std::lock_guard lk(g_hidapiLock);
  if (--g_hidapiUsers == 0 && hid_exit() != 0) QZ4_LOG("hid_exit failed");
}

void CHidrawBackend::Enumerate(std::uint16_t vid, std::uint16_t pid, std::vector<std::string>& paths) {
  if (!m_initialised) return;
  hid_device_info* list = hid_enumerate(vid, pid);
  for (const hid_device_info* d = list; d != nullptr; d = d->next) {
    // hid_enumerate treats an id of 0 as a wildcard, so both ids are compared again here.
    if (d->path == nullptr || d->vendor_id != vid || d->product_id != pid || !IsHidrawNode(d->path)) continue;
    // Nodes this user may not open are left out, as they cannot be used.
    const int probe = open(d->path, O_RDWR | O_CLOEXEC);
    if (probe < 0) continue;
    close(probe);
    paths.push_back(HidrawInterfacePath(d->path, d->vendor_id, d->product_id));
  }
  hid_free_enumeration(list);
}

bool CHidrawBackend::Serves(const std::string& path) const { return IsHidrawNode(HidrawNodeOf(path)); }

HidOpenResult CHidrawBackend::Open(const std::string& path) {
  HidOpenResult result;
  if (!Serves(path)) return result;
  const std::string node = HidrawNodeOf(path);

  const int probe = open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (probe < 0) return result;
  ReportLengths lengths;
  const bool described = ReadDescriptor(probe, lengths);
  close(probe);
  if (!described) {
    result.status = HidOpenStatus::NoReportInfo;
    return result;
  }

  // CFdLink uses plain read() and write() on a hidraw node, so O_NONBLOCK is needed to make them
  // return EAGAIN instead of waiting.
  const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.status = HidOpenStatus::NoWriteHandle;
    return result;
  }
  // Make owns fd from here on and closes it on failure, so there is nothing to clean up.
  result.link = CFdLink::Make(fd, CFdLink::Kind::Hidraw, lengths);
  result.status = result.link ? HidOpenStatus::Opened : HidOpenStatus::NoEvent;
  return result;
}

}  // namespace qz4
