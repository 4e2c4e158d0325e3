/*
 * Reads a process's state from /proc and its memory with process_vm_readv, for a caller that must
 * not allocate. The caller supplies every buffer; nothing is kept between calls. ProcPath builds
 * the name, ReadWholeFile loads the text, and ParseMaps or ParseArgEnvArea then picks it apart in
 * place. The small parsers share a cursor passed by reference, which they advance past what they
 * accept and never beyond `end`.
 */
#include "platform/crash/ProcessReader.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qz4::crash {
namespace {

// Fails when there is no digit at the cursor, and otherwise stops at the first character that is
// not one. For "7f-", value goes 7, then 7 * 16 + 15 = 127, and the cursor rests on '-' for Expect
// to check.
bool ParseHex(const char*& p, const char* end, uint64_t& value) {
  const char* start = p;
  value = 0;
  while (p < end) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = (value << 4) | static_cast<uint64_t>(digit);
    ++p;
  }
  return p != start;
}

bool ParseDec(const char*& p, const char* end, uint64_t& value) {
  const char* start = p;
  value = 0;
  while (p < end && *p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
  return p != start;
}

bool Expect(const char*& p, const char* end, char c) {
  if (p >= end || *p != c) return false;
  ++p;
  return true;
}

void SkipSpaces(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
}

// One line: "start-end perms offset major:minor inode   path".
bool ParseLine(char* line, char* end, Mapping& m) {
  const char* p = line;
  uint64_t major = 0, minor = 0;
  if (!ParseHex(p, end, m.start) || !Expect(p, end, '-') || !ParseHex(p, end, m.end) || !Expect(p, end, ' ')) {
    return false;
  }
  // Four permission letters and the space after them must be there before p[0] to p[3] are read.
  if (end - p < 5) return false;
  m.readable = p[0] == 'r';
  m.writable = p[1] == 'w';
  m.executable = p[2] == 'x';
  m.shared = p[3] == 's';
  p += 4;
  if (!Expect(p, end, ' ') || !ParseHex(p, end, m.offset) || !Expect(p, end, ' ') || !ParseHex(p, end, major) ||
      !Expect(p, end, ':') || !ParseHex(p, end, minor) || !Expect(p, end, ' ') || !ParseDec(p, end, m.inode)) {
    return false;
  }
  m.devMajor = static_cast<uint32_t>(major);
  m.devMinor = static_cast<uint32_t>(minor);
  SkipSpaces(p, end);
  m.path = p;
  // The path runs to the end of the line, so spaces inside it survive. It is empty for an
  // anonymous mapping. The newline then becomes its terminator.
  m.pathLength = static_cast<uint32_t>(end - p);
  *end = '\0';
  return m.end > m.start;
}

}  // namespace

// Each path points into `text`, which is modified here and must outlive `out`. A line that fails
// to parse is skipped and takes no slot.
std::size_t ParseMaps(char* text, std::size_t length, Mapping* out, std::size_t capacity) {
  std::size_t count = 0;
  char* p = text;
  char* const stop = text + length;
  while (p < stop && count < capacity) {
    char* eol = p;
    while (eol < stop && *eol != '\n') ++eol;
    if (eol == stop) break;  // a cut-off last line is no mapping
    Mapping m;
    if (ParseLine(p, eol, m)) out[count++] = m;
    p = eol + 1;
  }
  return count;
}

// Needs `size` of at least 1 for the terminator; a longer path is cut to fit. An empty name gives
// "/proc/<pid>/", enough to test whether the task still exists.
void ProcPath(pid_t pid, const char* name, char* out, std::size_t size) {
  char digits[16];
  int n = 0;
  unsigned v = static_cast<unsigned>(pid);
  do {
    // Digits come out lowest first, so they are stored and then emitted backwards.
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  std::size_t len = 0;
  auto put = [&](char c) {
    if (len + 1 < size) out[len++] = c;
  };
  for (const char* s = "/proc/"; *s; ++s) put(*s);
  while (n) put(digits[--n]);
  put('/');
  for (const char* s = name; *s; ++s) put(*s);
  out[len] = '\0';
}

// Reads until end of file, because /proc files report no useful size. One byte is kept for the
// terminator, so at most size - 1 bytes are returned. A read error after opening ends the text
// early rather than returning -1.
long ReadWholeFile(const char* path, char* buf, std::size_t size) {
  if (size == 0) return -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t used = 0;
  while (used + 1 < size) {
    const ssize_t n = read(fd, buf + used, size - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  close(fd);
  buf[used] = '\0';
  return static_cast<long>(used);
}

// Always fills all of `out`, but returns just the bytes really read, so a caller that needs the
// whole object compares the result with `size`. A short read is no failure: the loop asks again
// from where it stopped.
std::size_t ReadRemote(pid_t pid, uint64_t address, void* out, std::size_t size) {
  auto* dst = static_cast<uint8_t*>(out);
  std::size_t done = 0, good = 0;
  while (done < size) {
    iovec local{dst + done, size - done};
    iovec remote{reinterpret_cast<void*>(address + done), size - done};
    const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      good += static_cast<std::size_t>(n);
      continue;
    }
    // The page at address + done cannot be read: zeros up to the next page.
    const uint64_t at = address + done;
    // With 4096-byte pages, a failure at 0x1ff0 zeroes 16 bytes and resumes at 0x2000.
    std::size_t skip = static_cast<std::size_t>(kPage - (at % kPage));
    if (skip > size - done) skip = size - done;
    std::memset(dst + done, 0, skip);
    done += skip;
  }
  return good;
}

// Uses the raw system call because opendir allocates from the heap. Entries that don't start with
// a digit, such as "." and "..", are passed over.
std::size_t ListThreads(pid_t pid, pid_t* out, std::size_t capacity) {
  char path[64];
  ProcPath(pid, "task", path, sizeof path);
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  alignas(8) char buf[4096];
  std::size_t count = 0;
  while (count < capacity) {
    const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      // linux_dirent64: ino (8), off (8), reclen (2), type (1), name
      uint16_t reclen;
      std::memcpy(&reclen, buf + pos + 16, sizeof reclen);
      const char* name = buf + pos + 19;
      if (name[0] >= '0' && name[0] <= '9' && count < capacity) {
        long tid = 0;
        for (const char* c = name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
        out[count++] = static_cast<pid_t>(tid);
      }
      // A zero length would leave `pos` unchanged and loop forever.
      if (reclen == 0) break;
      pos += reclen;
    }
  }
  close(fd);
  return count;
}

bool ParseArgEnvArea(const char* statText, ArgEnvArea& out) {
  // The name in field 2 may hold spaces and parentheses; the fields after it may not.
  const char* p = nullptr;
  // The last ')' ends the name: in "7 (a) b) S", parsing resumes before " S".
  for (const char* c = statText; *c; ++c) {
    if (*c == ')') p = c + 1;
  }
  if (!p) return false;
  const char* const end = p + TextLength(p);
  // Field 3 (the state) follows the name; arg_start is field 48, env_end field 51.
  uint64_t values[4] = {};
  for (int field = 3; field <= 51; ++field) {
    SkipSpaces(p, end);
    if (p >= end) return false;
    uint64_t value = 0;
    // Earlier fields are skipped as text, since some can be negative and ParseDec takes no sign.
    if (field >= 48) {
      if (!ParseDec(p, end, value)) return false;
      values[field - 48] = value;
    } else {
      while (p < end && *p != ' ' && *p != '\n') ++p;
    }
  }
  out = ArgEnvArea{values[0], values[1], values[2], values[3]};
  // Zero argument start or environment end means no usable addresses. Empty ranges pass.
  return out.argStart != 0 && out.argStart <= out.argEnd && out.envStart <= out.envEnd && out.envEnd != 0;
}

// A text shorter than the prefix fails at its terminator, so nothing past it is read.
bool StartsWith(const char* text, const char* prefix) {
  while (*prefix) {
    if (*text++ != *prefix++) return false;
  }
  return true;
}

std::size_t TextLength(const char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace qz4::crash
