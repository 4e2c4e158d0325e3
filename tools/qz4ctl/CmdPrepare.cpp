// qz4ctl prepare [--key A|B|C] IN.mp3 OUT.wav
// Writes the device sample that loading IN.mp3 into that key sends to the card.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "Commands.h"
#include "JobRunner.h"
#include "audio/SampleLoader.h"

namespace qz4 {

namespace {

constexpr const char* kUsage = "usage: qz4ctl prepare [--key A|B|C] IN.mp3 OUT.wav\n";

// Writes all the bytes or leaves no file behind: an existing file is emptied on opening, and a
// failure after that removes it. On false, the caller reads errno for its message.
bool WriteFile(const std::string& path, const std::uint8_t* bytes, std::uint32_t length) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && length > 0) {
    const ssize_t n = write(fd, bytes, length);
    // A signal came before any byte was written; ok is still true, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      // write may take fewer bytes than asked, so the loop goes on from the first one not yet
      // taken.
      bytes += n;
      length -= static_cast<std::uint32_t>(n);
    }
  }
  // close and unlink can both change errno, so a failed write's value is put aside first.
  const int saved = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(path.c_str());
    errno = saved;
  }
  return ok;
}

}  // namespace

int CmdPrepare(CommandArgs args) {
  std::uint16_t key = kKeyA;
  std::string in, out;
  int positional = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key" && i + 1 < args.size()) {
      key = ParseKeyLetter(args[++i]);
      if (key == 0) {
        std::fprintf(stderr, "qz4ctl prepare: the key is A, B or C\n%s", kUsage);
        return 2;
      }
    } else if (positional == 0) {
      in = args[i];
      ++positional;
    } else if (positional == 1) {
      out = args[i];
      ++positional;
    } else {
      // A third name sets a count that no later argument can bring back to 2, so the check below
      // prints the usage.
      positional = 3;
    }
  }
  if (positional != 2 || in.empty() || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Declared before the job that is given it, so it is destroyed after the job.
  CNotifyQueue queue;
  CDownloadJob job(queue, &queue);
  bool truncated = false;
  std::string error;
  if (!PrepareMp3(job, queue, key, in, truncated, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::uint32_t length = job.SampleLength();
  if (!WriteFile(out, job.Sample(), length)) {
    std::fprintf(stderr, "qz4ctl prepare: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  if (truncated) std::fputs(CutNotice().c_str(), stdout);
  // One second is 48000 samples of 2 bytes, 96000 bytes without the header: 240000 bytes of sound
  // show as 2.50 s.
  std::printf("%s: %u bytes, 48000 Hz mono 16-bit, %.2f s, for key %c\n", out.c_str(), length,
              (length - kCanonicalHeaderSize) / 96000.0, KeyLetter(key));
  return 0;
}

}  // namespace qz4
