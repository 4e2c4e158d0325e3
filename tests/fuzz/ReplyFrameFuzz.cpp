// Reply frames from the card: the check must never read past the frame, and only a frame
// with the right code, flag and check byte passes.
#include <memory>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "HidDevice/ParameterController.h"
#include "HidDevice/Protocol.h"
#include "base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  log::SetStderrEnabled(false);
  if (size < 1 + kFrameLength) return 0;
  const std::uint8_t expected = data[0];
  // A heap copy of exactly one frame, so a read past it is caught.
  auto frame = std::make_unique<std::uint8_t[]>(kFrameLength);
  std::memcpy(frame.get(), data + 1, kFrameLength);
  CParameterController protocol;
  protocol.DecryptFrame(frame.get());
  const bool accepted = protocol.CheckReply(frame.get(), expected);
  if (accepted && (frame[0] != expected || frame[3] != kReplyFlag))
    fuzz::Fail("a reply with the wrong code or flag passed");
  // Flipping any bit of an accepted frame must make the check byte refuse it.
  if (accepted) {
    frame[size % (kFrameLength - 1)] ^= static_cast<std::uint8_t>(1u << (size % 8));
    if (protocol.CheckReply(frame.get(), expected)) fuzz::Fail("a damaged frame passed the check byte");
  }
  return 0;
}
