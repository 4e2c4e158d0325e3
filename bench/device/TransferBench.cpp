// Download speed against the virtual card: a full sample (1,400,000 bytes,
// 43,750 chunks) with no reply delay, and with 1 ms per reply, where the host's
// share is what the total adds to the 43,750 ms the card itself takes.
//
//   qz4-bench-device [--delay-only | --fast-only]
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CardSim.h"
#include "HidDevice/HidDeviceBuilder.h"
#include "HidDevice/ParameterController.h"
#include "HidDevice/SampleTransfer.h"
#include "base/Log.h"
#include "platform/hid/VirtualCardBackend.h"

namespace qz4 {

namespace {

// Runs whole-sample downloads to a virtual card and checks both speed and content. Send builds a
// card and a host stack for one transfer, times the transfer alone and hands back this record;
// main turns it into chunks per second or into a ratio to the card's own delay. A missed target or
// a failed transfer makes the exit status 1. The bare socket figure is printed for comparison and
// does not affect the status.
struct Result {
  bool ok = false;
  double seconds = 0;
};

// A failure to start or connect returns the default record, ok false and 0 seconds, so callers
// must look at ok before trusting the time.
Result Send(const std::string& folder, std::uint32_t delayMs, const std::vector<std::uint8_t>& sample) {
  CardSimOptions options;
  options.folder = folder;
  options.delayMs = delayMs;
  CCardSim card(options);
  std::string error;
  if (!card.Start(error)) {
    std::fprintf(stderr, "card: %s\n", error.c_str());
    return {};
  }
  CParameterController controller;
  CHidDeviceBuilder stack;
  if (!stack.Init(&controller, std::make_unique<CVirtualCardBackend>(folder)) ||
      stack.FindDevices(kDefaultVendorId, kDefaultProductId) != 1 || !stack.ConnectFirst()) {
    std::fprintf(stderr, "cannot connect to the virtual card\n");
    return {};
  }
  // The clock starts after the connection is made, so finding and opening the device is not timed.
  const auto start = std::chrono::steady_clock::now();
  const int rc = TransmitSample(*stack.GetManager(), sample.data(), static_cast<std::uint32_t>(sample.size()), kKeyA);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  stack.Disconnect();
  Result r;
  // A zero return code is not enough: the bytes the card holds for the key must also equal the
  // sample.
  r.ok = rc == 0 && card.KeyData(kKeyA) == sample;
  r.seconds = took.count();
  return r;
}

// Context for the figures: one request and reply between two threads over a bare
// socket pair, the least any host could take per chunk on this machine.
double BareRoundTripUs(int delayMs, int rounds) {
  int sv[2];
  // SOCK_SEQPACKET keeps message boundaries, so one recv takes one whole 41-byte message and no
  // reassembly is needed.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return 0;
  const int kRounds = rounds;
  std::thread echo([&] {
    std::uint8_t b[64];
    for (int i = 0; i < kRounds; ++i) {
      if (recv(sv[1], b, sizeof b, 0) <= 0) break;
      if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      if (send(sv[1], b, 41, 0) != 41) break;
    }
  });
  std::uint8_t b[64] = {};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    if (send(sv[0], b, 41, 0) != 41 || recv(sv[0], b, sizeof b, 0) <= 0) break;
  }
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  echo.join();
  close(sv[0]);
  close(sv[1]);
  // The mean per round, in microseconds: 20,000 rounds in 100 ms give 5.
  return took.count() / kRounds;
}

}  // namespace

}  // namespace qz4

int main(int argc, char** argv) {
  using namespace qz4;
  // Each option switches off the other test. With no argument, or one that matches neither option,
  // both run.
  const bool fast = argc < 2 || std::strcmp(argv[1], "--delay-only") != 0;
  const bool delayed = argc < 2 || std::strcmp(argv[1], "--fast-only") != 0;
  char pattern[] = "/tmp/qz4bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  qz4::log::SetStderrEnabled(false);

  std::vector<std::uint8_t> sample(MaxSampleBytes);
  // The low byte of i * 31 repeats every 256 bytes; the shifted term adds 1 every 512, so byte 0
  // is 0 and byte 512 is 1. Blocks at different places thus differ, and a misplaced chunk shows up
  // in the comparison.
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
  const double chunks = static_cast<double>(MaxSampleBytes / kChunkBytes);
  int status = 0;
  // The sleep's nominal 1000 us is taken off the second figure; what is left includes any
  // oversleeping as well as the socket cost.
  std::printf(
      "context, bare socket round trip between two threads: %.1f us; with a 1 ms sleep before the"
      " answer: 1 ms + %.1f us\n",
      BareRoundTripUs(0, 20000), BareRoundTripUs(1, 2000) - 1000.0);

  if (fast) {
    const Result r = Send(folder, 0, sample);
    const double rate = chunks / r.seconds;
    std::printf("no reply delay: %s, %.0f chunks in %.3f s = %.0f chunks/s (target >= 20000)\n", r.ok ? "ok" : "FAILED",
                chunks, r.seconds, rate);
    // ok is tested too because a failed set-up reports 0 seconds, which makes the rate infinite.
    if (!r.ok || rate < 20000) status = 1;
  }
  if (delayed) {
    const Result r = Send(folder, 1, sample);
    // At 1 ms per chunk the ideal is 43.75 s; a run of 44.625 s gives 1.02, printed as 20 us per
    // chunk beyond the delay.
    const double ratio = r.seconds * 1000.0 / chunks;
    std::printf(
        "1 ms reply delay: %s, %.3f s for %.0f chunks, ratio to %.0f ms = %.4f (target <= 1.05),"
        " %.0f us per chunk beyond the card's 1 ms\n",
        r.ok ? "ok" : "FAILED", r.seconds, chunks, chunks, ratio, (ratio - 1.0) * 1000.0);
    if (!r.ok || ratio > 1.05) status = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
