/*
 * Owns one descriptor for positional reads. Whenever no file is held, m_fd is -1 and m_size is 0,
 * so Close can be repeated and a moved-from handle has nothing to close.
 */
#include "audio/player/FileHandle.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/Log.h"
#include "base/RegularFile.h"

namespace qz4 {

CFileHandle::~CFileHandle() { Close(); }

CFileHandle::CFileHandle(CFileHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)) {}

CFileHandle& CFileHandle::operator=(CFileHandle&& other) noexcept {
  // On self-assignment, Close would drop the very descriptor about to be taken over.
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

bool CFileHandle::Open(const std::string& path) {
  // The old file goes first, so a failed Open leaves the handle closed.
  Close();
  std::string error;
  std::uint64_t size = 0;
  const int fd = OpenRegularFile(path, &error, &size);
  if (fd < 0) {
    QZ4_LOG_INFO("%s", error.c_str());
    return false;
  }
  m_fd = fd;
  m_size = size;
  return true;
}

void CFileHandle::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
}

long long CFileHandle::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (m_fd < 0) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already read in this call are not reported.
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

}  // namespace qz4
