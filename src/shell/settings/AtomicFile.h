#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qz4 {

// The points of an atomic write, each reached after the step it names.
enum class WriteStep {
  kTempCreated,   // an empty temporary file exists beside the target
  kHalfWritten,   // half of the bytes are in the temporary file
  kAllWritten,    // all of them
  kFlushed,       // the temporary file is on disk
  kClosed,
  kRenamed,       // the temporary file has replaced the target
};

// Called at every step; returning false stops the write right there, as if the
// process had died: nothing is cleaned up. Only tests install one.
using WriteFaultHook = std::function<bool(WriteStep)>;

// Replaces `path` with `bytes` so that a crash or power cut at any moment leaves
// either the old file or the new one: the bytes go to a temporary file in the same
// folder, are flushed, and the temporary file is renamed over the target. A symlink at
// `path` is followed, so the link stays. A new file gets mode 0600; an existing file
// keeps its mode, and one we may not write is not replaced. False on any failure
// (logged), with the old file untouched.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         const WriteFaultHook& hook = {});

enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole file into `bytes`.
ReadResult ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

}  // namespace qz4
