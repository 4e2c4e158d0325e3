#include "shell/Autostart.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/Log.h"
#include "base/Paths.h"
#include "shell/settings/AtomicFile.h"

namespace qz4 {

namespace {

std::string HomeFolder(const EnvReader& env) {
  if (const char* home = env ? env("HOME") : nullptr; home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The first executable `name` on $PATH, as a shell would find it; empty when none.
std::string FindOnPath(const char* name, const EnvReader& env) {
  const char* path = env ? env("PATH") : nullptr;
  if (path == nullptr) return {};
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // A relative entry would make the entry depend on the folder the session starts in.
    if (!folder.empty() && folder[0] == '/') {
      const std::string candidate = folder + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string OwnProgramPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string AutostartEntryPath(const EnvReader& env) {
  std::string config;
  if (const char* xdg = env ? env("XDG_CONFIG_HOME") : nullptr; xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const std::string home = HomeFolder(env);
    if (home.empty()) return {};
    config = home + "/.config";
  }
  return config + "/autostart/" + kDesktopId + ".desktop";
}

std::string QuoteExecArgument(std::string_view argument) {
  if (argument.empty()) return {};
  bool plain = true;
  for (const char c : argument) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    if (std::strchr(" \t\"'\\><~|&;$*?#()`", c) != nullptr) plain = false;
  }
  std::string quoted;
  if (!plain) quoted += '"';
  for (const char c : argument) {
    // Inside the quotes these four take a backslash; the string value then doubles
    // every backslash.
    if (c == '"' || c == '`' || c == '$')
      quoted += "\\\\";
    else if (c == '\\')
      quoted += "\\\\\\";  // \\ inside the quotes, each doubled: four
    else if (c == '%')
      quoted += '%';
    quoted += c;
  }
  if (!plain) quoted += '"';
  return quoted;
}

std::string AutostartCommand(const std::string& programPath, const EnvReader& env) {
  const std::string onPath = FindOnPath(kProgramName, env);
  if (!onPath.empty() && SameFile(onPath, programPath)) return std::string(kProgramName) + " -hide";
  if (programPath.empty() || programPath[0] != '/') return {};
  const std::string quoted = QuoteExecArgument(programPath);
  return quoted.empty() ? std::string() : quoted + " -hide";
}

std::string AutostartEntryText(std::string_view command) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=LUMAREK QZ4\n"
      "Comment=Starts the soundboard in the tray with the desktop\n"
      "Comment[zh_CN]=随桌面启动音效台，只显示托盘图标\n"
      "Exec=";
  text += command;
  text +=
      "\n"
      "Icon=lumarek-qz4\n"
      "Terminal=false\n"
      "StartupNotify=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return text;
}

CAutostart::CAutostart(std::string entryPath, std::string command)
    : m_path(std::move(entryPath)), m_command(std::move(command)) {}

bool CAutostart::IsEnabled() const {
  if (m_path.empty()) return false;
  // Asked at each opening of the tray menu: whatever stands at the path (a FIFO, a link
  // to a device, a huge file) must not hold the menu up nor fill the memory. What cannot
  // be read within the limit is no entry of ours; switching autostart on replaces it.
  std::vector<std::uint8_t> bytes;
  if (ReadWholeFile(m_path, bytes, kMaxAutostartEntryBytes) != ReadResult::kRead) return false;
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // An entry that hides itself is how a desktop switches autostart off without removing it.
  bool inMain = false;
  const auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
    return t;
  };
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view t = trim(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (t.starts_with('[')) inMain = t == "[Desktop Entry]";
    const auto eq = t.find('=');
    if (inMain && eq != std::string_view::npos && trim(t.substr(0, eq)) == "Hidden" && trim(t.substr(eq + 1)) == "true")
      return false;
  }
  return true;
}

bool CAutostart::SetEnabled(bool on) {
  if (m_path.empty()) {
    QZ4_LOG("no home folder: the autostart entry has no place");
    return false;
  }
  if (!on) {
    if (::unlink(m_path.c_str()) == 0 || errno == ENOENT) return true;
    QZ4_LOG("cannot remove %s: %s", m_path.c_str(), std::strerror(errno));
    return false;
  }
  if (m_command.empty()) {
    QZ4_LOG("the program's path cannot stand in an autostart entry");
    return false;
  }
  const std::string folder = m_path.substr(0, m_path.rfind('/'));
  if (!MakeFolders(folder, 0700)) {
    QZ4_LOG("cannot make %s", folder.c_str());
    return false;
  }
  const std::string text = AutostartEntryText(m_command);
  return WriteFileAtomically(m_path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace qz4
