#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qz4 {

// One function per sub-command, each in its own source file. They receive the
// arguments after the sub-command's name and return the process exit code.
using CommandArgs = std::span<const std::string_view>;

int CmdEffects(CommandArgs args);  // list the built-in effects
int CmdConfig(CommandArgs args);   // config show [--json] [FILE]
int CmdDevices(CommandArgs args);  // list matching cards
int CmdLoad(CommandArgs args);     // load --key A|B|C SOURCE
int CmdPrepare(CommandArgs args);  // prepare [--key A|B|C] IN.mp3 OUT.wav
int CmdPlay(CommandArgs args);     // play [--volume 0..100] SOURCE
int CmdStop(CommandArgs args);     // stop the running program's playback

// Asks the running program to carry out one request line ("play 3600", "stop").
// kNoAnswer: a program is there but did not answer in time; it may still carry the
// request out, so nothing is done in its place.
enum class RemoteOutcome { kDone, kRefused, kNotRunning, kNoAnswer };
RemoteOutcome AskRunningProgram(const std::string& line, std::string& reply);

}  // namespace qz4
