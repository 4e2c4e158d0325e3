// qz4-cardsim: a virtual sound card for tests and for working without the card.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "CardSim.h"

namespace qz4 {

namespace {

// Takes the stream as a parameter because a request for help prints to stdout and exits with 0,
// while a bad command line prints to stderr and exits with 2. The ranges and defaults quoted in
// the text are typed by hand, so they have to change together with the limits in main and the
// initial values in CardSimOptions.
void Usage(std::FILE* out) {
  std::fputs(
      "usage: qz4-cardsim [OPTIONS]\n"
      "Serves a virtual sound card in $QZ4_VIRTUAL_CARDS (or --dir) until interrupted.\n\n"
      "  --dir DIR            folder of the card's socket (default $QZ4_VIRTUAL_CARDS)\n"
      "  --vid HEX --pid HEX  ids of the card (default 1209 / 0001)\n"
      "  --name NAME          name of the card's socket (default qz4sim)\n"
      "  --store DIR          write each completed download to DIR/keyA.bin, keyB.bin, keyC.bin\n"
      "  --record FILE        append every received frame to FILE, one hex line each\n"
      "  --silent             never answer\n"
      "  --delay-ms N         wait N ms before each answer\n"
      "  --bad-check N        the Nth answer (0: every answer) has a wrong check byte\n"
      "  --bad-code N         the Nth answer (0: every answer) has a wrong code\n"
      "  --bad-flag N         the Nth answer (0: every answer) has a wrong flag\n"
      "  --unsolicited HZ     send frames nobody asked for, HZ times a second\n"
      "  --vanish-after N     after answering chunk N, disappear as if unplugged\n"
      "  --vanish-at N        on receiving chunk N, disappear without storing or answering it\n"
      "  --bad-index N        the Nth answer (0: every answer) echoes another chunk's index\n"
      "  --zero-index         answers carry 0 in bytes 1-2 instead of the chunk index\n"
      "  --twice              send every answer twice\n"
      "  --flood N            send N frames nobody asked for before each answer\n"
      "  --report-length N    announce an output report of N bytes instead of 40\n"
      "  --reply-length N     send answers as reports of N frame bytes (1..255) instead of 40\n",
      out);
}

// Accepts the text only if all of it is a number within min..max, both included, and leaves
// `value` untouched otherwise. A null pointer counts as a failure, so main can pass a missing
// argument straight in. With base 16, both "1209" and "0x1209" give 0x1209.
bool ParseNumber(const char* text, int base, long long min, long long max, long long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would make a
  // good number look bad.
  errno = 0;
  const long long v = std::strtoll(text, &end, base);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

}  // namespace

}  // namespace qz4

int main(int argc, char** argv) {
  using namespace qz4;
  CardSimOptions options;
  // Read before the arguments, so that --dir overrides the environment.
  if (const char* folder = std::getenv("QZ4_VIRTUAL_CARDS")) options.folder = folder;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    }
    // Options without a value are handled before the next argument is looked at. The `continue`
    // skips the extra ++i below, which would otherwise swallow the following option.
    if (arg == "--silent" || arg == "--zero-index" || arg == "--twice") {
      (arg == "--silent" ? options.silent : arg == "--twice" ? options.twice : options.zeroIndex) = true;
      continue;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long long n = 0;
    // From here `ok` means "a value is there and was usable". A numeric branch stores its parse
    // result in `ok`, so "--vid zz" matches by name, fails, falls through the remaining names and
    // reaches the final else with ok false.
    bool ok = value != nullptr;
    if (arg == "--dir" && ok)
      options.folder = value;
    else if (arg == "--name" && ok)
      options.name = value;
    else if (arg == "--store" && ok)
      options.storeDir = value;
    else if (arg == "--record" && ok)
      options.recordFile = value;
    else if (arg == "--vid" && (ok = ParseNumber(value, 16, 0, 0xFFFF, n)))
      options.vid = static_cast<std::uint16_t>(n);
    else if (arg == "--pid" && (ok = ParseNumber(value, 16, 0, 0xFFFF, n)))
      options.pid = static_cast<std::uint16_t>(n);
    else if (arg == "--delay-ms" && (ok = ParseNumber(value, 10, 0, 600000, n)))
      options.delayMs = static_cast<std::uint32_t>(n);
    else if (arg == "--bad-check" && (ok = ParseNumber(value, 10, 0, 1LL << 40, n)))
      options.badCheck = n;
    else if (arg == "--bad-code" && (ok = ParseNumber(value, 10, 0, 1LL << 40, n)))
      options.badCode = n;
    else if (arg == "--bad-flag" && (ok = ParseNumber(value, 10, 0, 1LL << 40, n)))
      options.badFlag = n;
    else if (arg == "--vanish-after" && (ok = ParseNumber(value, 10, 0, 65535, n)))
      options.vanishAfter = n;
    else if (arg == "--vanish-at" && (ok = ParseNumber(value, 10, 0, 65535, n)))
      options.vanishAt = n;
    else if (arg == "--bad-index" && (ok = ParseNumber(value, 10, 0, 1LL << 40, n)))
      options.badIndex = n;
    else if (arg == "--flood" && (ok = ParseNumber(value, 10, 0, 10000, n)))
      options.flood = static_cast<std::uint32_t>(n);
    else if (arg == "--reply-length" && (ok = ParseNumber(value, 10, 1, 255, n)))
      options.replyLength = static_cast<int>(n);
    else if (arg == "--report-length" && (ok = ParseNumber(value, 10, 0, 65535, n)))
      options.reportLength = static_cast<int>(n);
    else if (arg == "--unsolicited" && (ok = ParseNumber(value, 10, 1, 1000, n)))
      options.unsolicitedHz = static_cast<double>(n);
    else {
      std::fprintf(stderr, "qz4-cardsim: %s '%s'\n\n", ok ? "unknown option" : "bad or missing value for", argv[i]);
      Usage(stderr);
      return 2;
    }
    // Steps over the value just used; the loop's own ++i then moves on to the next option.
    ++i;
  }

  // SIGINT and SIGTERM end serving through a descriptor, so the socket is removed.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The signals have to be blocked before they can be read from a descriptor, or their default
  // action would end the process at once and leave the socket behind. Blocking first also means
  // that threads started later inherit the mask.
  if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
    std::perror("qz4-cardsim: sigprocmask");
    return 1;
  }
  // Becomes readable once SIGINT or SIGTERM is pending, which is what Serve() waits for on its
  // stopFd.
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("qz4-cardsim: signalfd");
    return 1;
  }

  CCardSim card(options);
  std::string error;
  if (!card.Open(error)) {
    std::fprintf(stderr, "qz4-cardsim: %s\n", error.c_str());
    close(signals);
    return 1;
  }
  // Printed only after Open() has succeeded, so a script that waits for this line can connect
  // straight away. The flush matters when stdout is a pipe, where the line would otherwise sit in
  // the buffer while Serve() blocks.
  std::printf("ready %s\n", card.SocketPath().c_str());
  std::fflush(stdout);
  card.Serve(signals);
  card.Stop();
  close(signals);
  // Vanishing was asked for on the command line, so it still exits with 0; the note on stderr
  // tells it apart from a stop by signal.
  if (card.Vanished()) std::fprintf(stderr, "qz4-cardsim: vanished\n");
  return 0;
}
