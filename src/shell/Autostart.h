#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/Language.h"

namespace qz4 {

// The id the desktop knows the program by (its menu entry is <id>.desktop), and the
// name of its command and icon.
inline constexpr const char* kDesktopId = "com.lumarek.Qz4";
inline constexpr const char* kProgramName = "lumarek-qz4";

// $XDG_CONFIG_HOME/autostart/com.lumarek.Qz4.desktop, with ~/.config when XDG_CONFIG_HOME is
// unset or not absolute (as the base directory rules say). Empty without a home.
std::string AutostartEntryPath(const EnvReader& env);

// One argument of an Exec line: as it is when it holds nothing special, otherwise in
// double quotes with ", `, $ and \ escaped; then escaped again as the entry's string
// value (\ doubled) and with % doubled, so that no field code is read into it. Empty
// for a text no Exec line can carry (control characters).
std::string QuoteExecArgument(std::string_view argument);

// The running program's own file (/proc/self/exe); empty when unknown.
std::string OwnProgramPath();

// The command the entry runs: the bare name when the name found on $PATH is this very
// program (it then follows upgrades and moves of the installed copy), else the
// program's own path. Either way with "-hide". Empty when it cannot be written.
std::string AutostartCommand(const std::string& programPath, const EnvReader& env);

// The whole entry for `command`.
std::string AutostartEntryText(std::string_view command);

// The largest autostart entry read: ours takes some 300 bytes, and a desktop adding its
// own keys and translations stays far below.
inline constexpr std::size_t kMaxAutostartEntryBytes = 64 * 1024;

// Whether the desktop starts the program with the session: the entry is a regular file of
// at most kMaxAutostartEntryBytes that does not hide itself. UI thread only.
class CAutostart {
 public:
  CAutostart(std::string entryPath, std::string command);

  bool IsEnabled() const;
  // Writes (atomically) or removes the entry. False when that failed or there is no
  // place or command for it; the entry is then as it was.
  bool SetEnabled(bool on);
  const std::string& EntryPath() const { return m_path; }

 private:
  std::string m_path;
  std::string m_command;
};

}  // namespace qz4
