#pragma once

#include <string>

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

}  // namespace qz4
