/*
 * Hands out read-only descriptors for regular files and turns everything else away. The path is
 * examined twice, by name before the open and through the descriptor after it, and the reported
 * size comes from the second look. Failures end in one of two helpers that fill the optional
 * message, set errno and return -1, so their result can be returned directly.
 */
#include "base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace qz4 {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

int Refuse(const std::string& path, mode_t mode, std::string* error) {
  if (error != nullptr) *error = path + " is " + KindOf(mode) + ", not a regular file";
  // Set after the message is built, since building it may change errno.
  errno = S_ISDIR(mode) ? EISDIR : ENODEV;
  return -1;
}

int Failed(const std::string& path, const char* what, int err, std::string* error) {
  if (error != nullptr) *error = std::string(what) + " " + path + ": " + std::strerror(err);
  errno = err;
  return -1;
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string* error, std::uint64_t* size) {
  if (path.empty()) return Failed(path, "cannot open", ENOENT, error);
  // A look first, so a device is not even opened (opening some has side effects).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Failed(path, "cannot open", errno, error);
  if (!S_ISREG(st.st_mode)) return Refuse(path, st.st_mode, error);

  // Should a FIFO or terminal have taken the file's place, O_NONBLOCK opens it without waiting for
  // a writer and O_NOCTTY keeps it from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Failed(path, "cannot open", errno, error);
  // The path may have been swapped since the look; what counts is what was opened.
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the cause is kept first.
    const int err = errno;
    ::close(fd);
    return Failed(path, "cannot examine", err, error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(path, st.st_mode, error);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears that one flag and keeps the other status flags as they were.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return Failed(path, "cannot set up", err, error);
  }
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace qz4
