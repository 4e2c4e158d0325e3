/*
 * Entry point of the command-line tool: looks up the first argument in a table of commands and
 * hands the remaining ones to the matching function, whose return value becomes the exit status.
 * The same table supplies the help text.
 */
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace qz4 {

namespace {

struct Command {
  const char* name;
  int (*run)(CommandArgs);
  const char* usage;
};

// A new row is enough to make a command both callable and listed in the help.
constexpr Command kCommands[] = {
    {"effects", CmdEffects, "effects                      list the built-in effects"},
    {"config", CmdConfig, "config show [--json] [FILE]  print the settings as the program reads them"},
    {"devices", CmdDevices, "devices [--audio]            list the connected sound cards (or sound outputs)"},
    {"load", CmdLoad, "load --key A|B|C SOURCE      load an effect into a key of the card"},
    {"prepare", CmdPrepare, "prepare [--key A|B|C] IN OUT write the device sample for an MP3 file"},
    {"play", CmdPlay, "play [--volume N] [--device NAME] SRC  play an effect, key, id or MP3 file"},
    {"stop", CmdStop, "stop                         stop what the running program plays"},
};

void Usage(std::FILE* out) {
  std::fputs("usage: qz4ctl COMMAND [ARGS]\n\ncommands:\n", out);
  for (const auto& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
}

}  // namespace

}  // namespace qz4

int main(int argc, char** argv) {
  using namespace qz4;
  // The count is tested first, so argv[1] is not read when it is missing. Requested help goes to
  // stdout with status 0, a missing command to stderr with 2.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // Skips the program and command names: `qz4ctl play --volume 5 x` passes on `--volume`, `5` and
  // `x`.
  std::vector<std::string_view> args(argv + 2, argv + argc);
  for (const auto& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
  std::fprintf(stderr, "qz4ctl: unknown command '%s'\n\n", argv[1]);
  Usage(stderr);
  return 2;
}
