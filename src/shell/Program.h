#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qz4 {

class CInstanceLock;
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

// Where the display-less run puts its pictures, for an executable in `programFolder`:
// <build tree>/preview in a build tree, else a folder of this user's own in `tempFolder`
// (PrivateFolderIn). Empty when there is none.
std::string PreviewFolder(const std::string& programFolder, const std::string& tempFolder);

// The qz4ctl to name to the user: the one beside the program in a build tree, else the
// installed one by its plain name.
std::string Qz4ctlName(const std::string& programFolder);

// Renders the main window in both languages to PNG files in `folder` (made if missing);
// appends the paths written. False when a picture could not be written.
bool RenderMainWindows(CMoodApp& app, const std::string& folder, std::vector<std::string>& written);

// What a second start hears from the first one when it asks it to show its window.
enum class AskResult {
  kShown,      // shown: this start has nothing more to do
  kGoingAway,  // its window is closing for good: wait for the lock, then run
  kNoAnswer,   // it holds the lock but does not answer within `askFor`
};
AskResult AskRunningInstance(const std::string& folder, std::chrono::milliseconds askFor);
// Takes the lock once the closing instance has let it go; false when it is still held
// after `waitFor`. A lock that cannot be had at all counts as taken (no guard).
bool WaitForInstanceLock(CInstanceLock& lock, const std::string& folder, std::chrono::milliseconds waitFor);

// The program: switches, single instance, start-up, the runs of the main window and the
// shutdown. Returns the process exit code.
int ProgramMain(int argc, char** argv);

}  // namespace qz4
