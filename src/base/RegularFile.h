#pragma once

#include <cstdint>
#include <string>

namespace qz4 {

// Opens `path` read-only without ever blocking: a FIFO, a device or a socket is refused
// before anything waits on it, and so is a folder. The file is opened O_NONBLOCK and
// checked with fstat on the open descriptor (no race with a swap after a stat); the
// flag is then cleared, so reads behave as usual. Returns the descriptor (close-on-exec,
// the caller closes it), or -1 with errno set (ENOENT for a missing file, EISDIR for a
// folder, ENODEV for any other kind of file) and `error`, when given, holding a text
// such as "/x/y.mp3 is a FIFO, not a regular file". `size`, when given, gets the
// file's size.
int OpenRegularFile(const std::string& path, std::string* error = nullptr, std::uint64_t* size = nullptr);

// True when `path` names a regular file (symlinks followed). Looks, never opens, so
// it cannot block on a FIFO.
bool IsRegularFile(const std::string& path);

}  // namespace qz4
