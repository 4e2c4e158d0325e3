#include "platform/hid/VirtualCardBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "platform/hid/FdLink.h"
#include "platform/hid/InterfacePath.h"
#include "platform/hid/ReportDescriptor.h"

namespace qz4 {

namespace {

// Connects to the socket at `path`; -1 when nobody listens there.
int ConnectTo(const std::string& path, bool nonBlocking) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  // A full backlog still means that a card listens there.
  if (nonBlocking && (errno == EAGAIN || errno == EINPROGRESS)) return fd;
  close(fd);
  return -1;
}

}  // namespace

std::size_t MaxSocketPathLength() { return sizeof(sockaddr_un{}.sun_path) - 1; }

CVirtualCardBackend::CVirtualCardBackend(std::string folder, unsigned descriptorWaitMs)
    : m_folder(std::move(folder)), m_descriptorWaitMs(descriptorWaitMs) {
  while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
}

void CVirtualCardBackend::Enumerate(std::uint16_t vid, std::uint16_t pid, std::vector<std::string>& paths) {
  DIR* dir = opendir(m_folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // cards still setting up use dot names
    std::uint16_t v = 0;
    std::uint16_t p = 0;
    if (!ParseVidPid(std::string_view(name), v, p) || v != vid || p != pid) continue;
    const std::string path = m_folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    const int probe = ConnectTo(path, true);
    if (probe < 0) continue;  // a socket left behind by a card that is gone
    close(probe);
    found.push_back(path);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  paths.insert(paths.end(), found.begin(), found.end());
}

bool CVirtualCardBackend::Serves(const std::string& path) const {
  return !m_folder.empty() && path.size() > m_folder.size() + 1 && path.compare(0, m_folder.size(), m_folder) == 0 &&
         path[m_folder.size()] == '/';
}

HidOpenResult CVirtualCardBackend::Open(const std::string& path) {
  HidOpenResult result;
  if (!Serves(path)) return result;
  const int fd = ConnectTo(path, false);
  if (fd < 0) return result;

  // The card introduces itself with its report descriptor.
  std::uint8_t descriptor[4096];
  pollfd p{fd, POLLIN, 0};
  ssize_t n = -1;
  if (poll(&p, 1, static_cast<int>(m_descriptorWaitMs)) == 1 && (p.revents & POLLIN))
    n = recv(fd, descriptor, sizeof descriptor, MSG_DONTWAIT);
  ReportLengths lengths;
  if (n <= 0 || !ParseReportLengths(descriptor, static_cast<std::size_t>(n), lengths)) {
    close(fd);
    result.status = HidOpenStatus::NoReportInfo;
    return result;
  }
  // Writes are bounded by the link itself (poll with a time-out), not by the socket.
  result.link = CFdLink::Make(fd, CFdLink::Kind::Socket, lengths);
  result.status = result.link ? HidOpenStatus::Opened : HidOpenStatus::NoEvent;
  return result;
}

}  // namespace qz4
