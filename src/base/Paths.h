#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qz4 {

// Folder of the running executable, without a trailing slash; empty if unknown.
std::string ProgramFolder();

// $XDG_DATA_HOME (else ~/.local/share) + "/LumarekQz4", created with its missing
// parents (mode 0700 for the folders made here). Empty if no home can be found or
// the folder cannot be created.
std::string DataFolder();

// The same folder's path, without creating anything (for readers that must not write).
std::string DataFolderPath();

// Creates `path` and any missing parents with `mode`. True if it exists as a folder afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

// $TMPDIR if set and non-empty, else "/tmp".
std::string TempFolder();

// A folder under the shared `parent` (a temp folder) that no other user can swap or
// write into: `parent`/`name`-<uid> when it is a real folder (not a link) of this user
// with mode 0700, made so when missing; else a new `parent`/`name`-XXXXXX. Empty when
// neither can be made.
std::string PrivateFolderIn(const std::string& parent, std::string_view name);

// Where the files the program ships (the clip pack) are looked for, best first, for an
// executable in `programFolder`: the installed layout's data folder, found relative to
// the executable's own prefix (<prefix>/bin -> <prefix>/share/lumarek-qz4), then the
// executable's own folder (a build tree). Relative, so a relocated tree works too.
// Empty for an empty folder.
std::vector<std::string> ShippedDataFolders(const std::string& programFolder);

// The shipped file `name` for an executable in `programFolder`: the first of
// ShippedDataFolders that holds it as a regular file. When none does, where an install
// puts it, so that a message names the place to look. Empty for an empty folder.
std::string FindShippedFile(std::string_view name, const std::string& programFolder);

// $XDG_CONFIG_HOME when it is absolute, else ~/.config; no trailing slash. Empty when no
// home can be found. Nothing is created.
std::string ConfigHomePath();

// The system-wide folder for "data.dat".
inline constexpr const char* kSystemConfigFolder = "/etc/lumarek-qz4";

// Folders that may hold "data.dat", first found wins: beside the executable (as the
// Windows edition keeps it), then <configHome>/LumarekQz4, then `systemFolder`. Empty
// inputs are left out.
std::vector<std::string> DeviceIdsFolders(const std::string& programFolder, const std::string& configHome,
                                          const std::string& systemFolder = kSystemConfigFolder);

// The first `folder`/`name` that is a regular file (a folder or a FIFO of that name is
// passed over); empty when there is none.
std::string FirstRegularFile(const std::vector<std::string>& folders, std::string_view name);

}  // namespace qz4
