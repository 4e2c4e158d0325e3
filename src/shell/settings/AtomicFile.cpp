#include "shell/settings/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "base/RegularFile.h"

namespace qz4 {
namespace {

constexpr char kTempInfix[] = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;  // what mkstemp puts in place of XXXXXX
constexpr int kMaxLinkHops = 40;              // the kernel's own limit

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write to `path` must replace: the end of its chain of symlinks, even
// when that end does not exist yet (a dangling link is written through, so the link
// stays), else `path` itself. False for a loop or an unreadable link.
bool ResolveTarget(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) {
      QZ4_LOG("cannot read the symlink %s: %s", target.c_str(), n < 0 ? std::strerror(errno) : "too long");
      return false;
    }
    const std::string link(buf, static_cast<std::size_t>(n));
    target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
  }
  QZ4_LOG("%s: %s", path.c_str(), std::strerror(ELOOP));
  return false;
}

bool IsTemporaryOf(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + sizeof kTempInfix - 1 + kTempSuffixLength) return false;
  if (entry.substr(0, name.size()) != name || entry.substr(name.size(), sizeof kTempInfix - 1) != kTempInfix)
    return false;
  for (const char c : entry.substr(entry.size() - kTempSuffixLength))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Removes the temporary files of writes to `name` that never finished, in the folder
// open as `dirFd`, whose write lock the caller holds. Returns how many went.
int RemoveTemporaries(int dirFd, const std::string& name, const std::string& folder) {
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return 0;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return 0;
  }
  ::rewinddir(dir);
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryOf(e->d_name, name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(dirFd, e->d_name, 0) == 0) {
      ++removed;
    } else {
      QZ4_LOG("cannot remove the stale %s/%s: %s", folder.c_str(), e->d_name, std::strerror(errno));
    }
  }
  ::closedir(dir);
  return removed;
}

// The folder of a settings file, open and locked against other writers of files in it
// (this process's other threads, or another process), so that one writer never takes
// another's temporary file for a stale one. Closing it drops the lock.
class CFolderLock {
 public:
  CFolderLock(const std::string& folder, bool wait) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return;
    int rc;
    while ((rc = ::flock(m_fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    m_locked = rc == 0;
  }
  ~CFolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CFolderLock(const CFolderLock&) = delete;
  CFolderLock& operator=(const CFolderLock&) = delete;

  int Fd() const { return m_fd; }
  bool Locked() const { return m_locked; }

 private:
  int m_fd = -1;
  bool m_locked = false;
};

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, const WriteFaultHook& hook) {
  if (path.empty()) return false;
  const auto reached = [&hook](WriteStep step) { return !hook || hook(step); };
  std::string target;
  if (!ResolveTarget(path, target)) return false;
  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);

  CFolderLock lock(folder, true);
  if (lock.Fd() < 0) {
    QZ4_LOG("cannot open the folder of %s: %s", target.c_str(), std::strerror(errno));
    return false;
  }
  if (!lock.Locked()) QZ4_LOG_LEVEL(log::Level::Info, "writing %s without a folder lock", target.c_str());

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // Only a regular file is replaced: a FIFO, a device or a folder there is not ours.
  if (exists && !S_ISREG(old.st_mode)) {
    QZ4_LOG("%s is not a regular file; not replaced", target.c_str());
    return false;
  }
  // A write-protected file stays as it is, as an in-place write would have to.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    QZ4_LOG("%s is not writable: %s", target.c_str(), std::strerror(errno));
    return false;
  }

  std::string temp = target + kTempInfix + "XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    QZ4_LOG("cannot create a temporary file beside %s: %s", target.c_str(), std::strerror(errno));
    return false;
  }
  const auto fail = [&](const char* what) {
    QZ4_LOG("%s %s: %s", what, temp.c_str(), std::strerror(errno));
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  if (!reached(WriteStep::kTempCreated)) return false;

  if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) return fail("cannot set the mode of");

  const std::size_t half = bytes.size() / 2;
  if (!WriteAll(fd, bytes.data(), half)) return fail("cannot write");
  if (!reached(WriteStep::kHalfWritten)) return false;
  if (!WriteAll(fd, bytes.data() + half, bytes.size() - half)) return fail("cannot write");
  if (!reached(WriteStep::kAllWritten)) return false;
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (!reached(WriteStep::kFlushed)) return false;
  if (::close(fd) != 0) {
    QZ4_LOG("cannot close %s: %s", temp.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  if (!reached(WriteStep::kClosed)) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    QZ4_LOG("cannot rename %s to %s: %s", temp.c_str(), target.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  if (!reached(WriteStep::kRenamed)) return false;

  // Leftovers of writes cut short earlier go now that a good file stands.
  if (lock.Locked()) RemoveTemporaries(lock.Fd(), name, folder);
  // The rename itself must reach the disk too, or a power cut may bring the old name back.
  if (::fsync(lock.Fd()) != 0) QZ4_LOG("cannot flush the folder of %s: %s", target.c_str(), std::strerror(errno));
  return true;
}

int RemoveStaleTemporaries(const std::string& path) {
  std::string target;
  if (path.empty() || !ResolveTarget(path, target)) return 0;
  const std::string folder = FolderOf(target);
  // A writer at work holds the lock; its temporary file is not stale, so leave them all.
  CFolderLock lock(folder, false);
  if (!lock.Locked()) return 0;
  const int removed = RemoveTemporaries(lock.Fd(), NameOf(target), folder);
  if (removed > 0)
    QZ4_LOG_LEVEL(log::Level::Info, "removed %d temporary file(s) of %s left by an unfinished write", removed,
                  target.c_str());
  return removed;
}

ReadResult ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::size_t maxBytes) {
  bytes.clear();
  std::string error;
  std::uint64_t size = 0;
  const int fd = OpenRegularFile(path, &error, &size);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    QZ4_LOG("%s", error.c_str());
    return ReadResult::kFailed;
  }
  if (size > maxBytes) {
    QZ4_LOG("%s holds %llu bytes, more than the %zu a settings file may have; not read", path.c_str(),
            static_cast<unsigned long long>(size), maxBytes);
    ::close(fd);
    return ReadResult::kFailed;
  }
  bytes.reserve(static_cast<std::size_t>(size));
  std::uint8_t buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      QZ4_LOG("cannot read %s: %s", path.c_str(), std::strerror(errno));
      ::close(fd);
      bytes.clear();
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      QZ4_LOG("%s grew past %zu bytes while it was read; not read", path.c_str(), maxBytes);
      ::close(fd);
      bytes.clear();
      return ReadResult::kFailed;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return ReadResult::kRead;
}

}  // namespace qz4
