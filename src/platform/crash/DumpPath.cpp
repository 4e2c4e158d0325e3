/*
 * Turns the folder setting and the executable's path into the parts of a dump's name, then joins
 * them and creates the folder. ExpandFolderText and ModuleBaseName allocate strings, so
 * InstallCrashDump calls them before any fault. FormatDumpPath and MakeFolderChain run in the
 * helper child after one, on caller or stack buffers, and the path is formatted before the folders
 * are made.
 */
#include "platform/crash/DumpPath.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace qz4::crash {

std::string ExpandFolderText(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('%', pos);
    const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    const std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    out.append(text.substr(pos, open - pos));
    if (value) {
      out.append(value);
      pos = close + 1;
    } else {
      // Unset: keep the first '%' and look for a variable from the second one on.
      out.push_back('%');
      // With only B set, "%A%B%" becomes "%A" followed by B's value, because the '%' that ended A
      // starts B. An inserted value is not scanned again.
      pos = open + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

std::string ModuleBaseName(std::string_view exePath) {
  const std::size_t slash = exePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? exePath : exePath.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // The dot > 0 test keeps a name such as ".tool" whole instead of empty; "app.v2.bin" loses only
  // ".bin".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

namespace {

// A bounded writer into a caller's buffer; remembers whether anything was cut.
struct Out {
  char* p;
  std::size_t size;
  std::size_t len = 0;
  bool full = false;
  void Put(char c) {
    // One byte stays reserved, so len never passes size - 1 and the closing NUL in FormatDumpPath
    // fits even after a cut.
    if (len + 1 < size) {
      p[len++] = c;
    } else {
      full = true;
    }
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
  void Number(int v, int width) {
    char digits[12];
    int n = 0;
    // Negating as unsigned keeps the lowest int well defined.
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) Put('-');
    for (int i = n; i < width; ++i) Put('0');
    while (n) Put(digits[--n]);
  }
};

}  // namespace

bool FormatDumpPath(const char* folder, const char* base, const CivilTime& when, char* out, std::size_t size) {
  if (size == 0) return false;
  Out o{out, size};
  o.Put(folder);
  if (o.len == 0 || out[o.len - 1] != '/') o.Put('/');
  o.Put(base);
  o.Put('_');
  o.Number(when.year, 0);
  o.Number(when.month, 2);
  o.Number(when.day, 2);
  o.Number(when.hour, 2);
  o.Number(when.minute, 2);
  o.Number(when.second, 2);
  o.Put(".dmp");
  out[o.len] = '\0';
  if (o.full) out[0] = '\0';
  return !o.full;
}

bool MakeFolderChain(const char* folder) {
  if (!std::strchr(folder, '/')) return false;
  char prefix[4096];
  const std::size_t n = std::strlen(folder);
  if (n >= sizeof prefix) return true;  // the open will fail and report it
  // Parents come before children, since mkdir makes one level: "/var/dumps" gives "/var", then
  // "/var/dumps". Starting at 1 skips the root slash.
  for (std::size_t i = 1; i <= n; ++i) {
    if (i == n || folder[i] == '/') {
      std::memcpy(prefix, folder, i);
      prefix[i] = '\0';
      mkdir(prefix, 0700);  // an existing folder is the usual case
    }
  }
  return true;
}

}  // namespace qz4::crash
