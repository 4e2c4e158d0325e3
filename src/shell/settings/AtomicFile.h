#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qz4 {

// The points of an atomic write, each reached after the step it names.
enum class WriteStep {
  kTempCreated,  // an empty temporary file exists beside the target
  kHalfWritten,  // half of the bytes are in the temporary file
  kAllWritten,   // all of them
  kFlushed,      // the temporary file is on disk
  kClosed,
  kRenamed,  // the temporary file has replaced the target
};

// Called at every step; returning false stops the write right there, as if the
// process had died: nothing is cleaned up. Only tests install one.
using WriteFaultHook = std::function<bool(WriteStep)>;

// Replaces `path` with `bytes` so that a crash or power cut at any moment leaves
// either the old file or the new one: the bytes go to a temporary file in the same
// folder, are flushed, and the temporary file is renamed over the target. Symlinks at
// `path` are followed, a dangling one included, so the link stays. A new file gets mode
// 0600; an existing file keeps its mode, and one we may not write, or that is no
// regular file, is not replaced. Writers of one folder take turns (a lock on the
// folder), and a successful write removes the temporary files that earlier writes cut
// short left beside the target. False on any failure (logged), with the old file
// untouched.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, const WriteFaultHook& hook = {});

// Removes the temporary files that writes to `path` cut short by a crash left behind,
// unless a write is going on right now. Returns how many it removed.
int RemoveStaleTemporaries(const std::string& path);

enum class ReadResult { kRead, kMissing, kFailed };

// The largest settings file read: far above any real one (1000 custom effects take
// about 1 MB), low enough that a hostile file cannot exhaust memory.
inline constexpr std::size_t kMaxSettingsFileBytes = 16u << 20;

// Reads the whole file into `bytes`. Missing (a dangling symlink included) is kMissing;
// anything but a regular file, or more than `maxBytes`, is kFailed and logged, and is
// never opened in a way that could block (a FIFO) nor read beyond the limit.
ReadResult ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                         std::size_t maxBytes = kMaxSettingsFileBytes);

}  // namespace qz4
