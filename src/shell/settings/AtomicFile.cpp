#include "shell/settings/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Log.h"

namespace qz4 {
namespace {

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

// The file a write to `path` must replace: the target of a symlink, else `path`.
std::string ResolveTarget(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) != nullptr) return buf;
  }
  return path;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, const WriteFaultHook& hook) {
  if (path.empty()) return false;
  const auto reached = [&hook](WriteStep step) { return !hook || hook(step); };
  const std::string target = ResolveTarget(path);
  // A write-protected file stays as it is, as an in-place write would have to.
  if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT) {
    QZ4_LOG("%s is not writable: %s", target.c_str(), std::strerror(errno));
    return false;
  }

  std::string temp = target + ".tmp-XXXXXX";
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

  struct stat old{};
  if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) return fail("cannot set the mode of");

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

  // The rename itself must reach the disk too, or a power cut may bring the old name back.
  const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) QZ4_LOG("cannot flush the folder of %s: %s", target.c_str(), std::strerror(errno));
  if (dir >= 0) ::close(dir);
  return true;
}

ReadResult ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    QZ4_LOG("cannot open %s: %s", path.c_str(), std::strerror(errno));
    return ReadResult::kFailed;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    QZ4_LOG("%s is not a readable file", path.c_str());
    ::close(fd);
    return ReadResult::kFailed;
  }
  bytes.reserve(static_cast<std::size_t>(st.st_size));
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
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return ReadResult::kRead;
}

}  // namespace qz4
