#pragma once

// Crash dumps: when the program dies of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE),
// an abort or an uncaught exception, it leaves a minidump named after the executable
// and the local time, "<folder>/<name>_YYYYMMDDhhmmss.dmp" (mode 0600), writes its path
// to stderr, and then dies by the signal's default action.
//
// Threads: call InstallCrashDump once, first thing in main, on the main thread. The
// handler itself may run on any thread; it uses only state prepared at install time.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qz4 {

// A dump stays within this size: the program's whole memory in ordinary use fits, while
// a runaway heap cannot fill the disk. Beyond it, memory is left out, the stacks (the
// faulting thread's first) last.
inline constexpr uint64_t kCrashDumpMaxBytes = 64ull << 20;

// `folder`: where dumps go. An empty folder means the program's own folder (reported
// on stderr at crash time); no folder at all means the temporary folder. %NAME% in the
// text is replaced by the environment variable NAME. A second call does nothing.
// False if this machine's processor has no dump support or the handlers cannot be set.
// A dump that cannot be written whole (a full disk) is removed, not left cut short.
bool InstallCrashDump(std::optional<std::string_view> folder, uint64_t maxBytes = kCrashDumpMaxBytes);

}  // namespace qz4
