#pragma once

#include <string>
#include <vector>

namespace qz4 {

class CMoodApp;

struct ProgramSwitches {
  bool hide = false;        // "-hide": the first window starts in the tray
  bool onlyDriver = false;  // "-onlydrv": accepted, changes nothing
  bool help = false;        // "--help"
  bool version = false;     // "--version"
};

// "-hide" and "-onlydrv" are found anywhere in the command line, as substrings and with
// their case; "--help" and "--version" are whole arguments.
ProgramSwitches ParseSwitches(int argc, char** argv);

// True when a window system can be reached (DISPLAY or WAYLAND_DISPLAY set).
bool HasDisplay();

// Renders the main window in both languages to PNG files in `folder` (made if missing);
// appends the paths written. False when a picture could not be written.
bool RenderMainWindows(CMoodApp& app, const std::string& folder, std::vector<std::string>& written);

// The program: switches, single instance, start-up, the runs of the main window and the
// shutdown. Returns the process exit code.
int ProgramMain(int argc, char** argv);

}  // namespace qz4
