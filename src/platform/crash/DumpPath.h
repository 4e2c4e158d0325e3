#pragma once

// Naming and placing a dump file. The formatting and folder creation run inside
// the crash handler, so they use fixed buffers and plain system calls only.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/crash/LocalTime.h"

namespace qz4::crash {

// Replaces each %NAME% whose variable is set with its value; other text, including
// %NAME% of an unset variable, stays as it is.
std::string ExpandFolderText(std::string_view text);

// The file name of `exePath` without its folder and its extension ("lumarek-qz4").
std::string ModuleBaseName(std::string_view exePath);

// Writes "<folder>/<base>_YYYYMMDDhhmmss.dmp" into `out` (NUL-terminated). False, with
// nothing usable in `out`, if it does not fit: a shortened path would name another file.
bool FormatDumpPath(const char* folder, const char* base, const CivilTime& when, char* out, std::size_t size);

// Creates every missing folder of the absolute chain `folder` (mode 0700). Failures are
// left to the open that follows. False if the text holds no '/' at all.
bool MakeFolderChain(const char* folder);

}  // namespace qz4::crash
