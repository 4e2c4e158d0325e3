#pragma once

#include <string>

namespace qz4 {

class SApplication;

// The program's small windows with sample contents, for qz4-preview:
//   "input"         the name dialog with a name in it
//   "input-refused" the name dialog after OK on a too long name, with the refusal tip
//   "hotkey"        the hotkey dialog showing Ctrl+Alt+F5
//   "tip"           a timed tip
// With `run` the dialog runs modally on the display instead and its result is printed.
// Returns the exit code.
// `english` picks the sample texts and the English name limit.
int PreviewDialog(SApplication& app, const std::string& kind, bool english, const std::string& out, bool run);

}  // namespace qz4
