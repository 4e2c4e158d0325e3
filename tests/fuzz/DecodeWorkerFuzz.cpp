// The decode worker and the device sample made from its output, as a custom effect goes to
// a device key: one event per run, and an image no longer than the key holds.
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "audio/LibmadDecoder.h"
#include "audio/SampleLoader.h"
#include "base/Log.h"
#include "base/NotifyQueue.h"
#include "base/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  log::SetStderrEnabled(false);
  const std::string path = fuzz::WriteScratch("input.mp3", data, size);
  CNotifyQueue queue;
  CSampleLoader loader(queue);
  int events = 0;
  std::shared_ptr<const DecodedSound> sound;
  queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    ++events;
    const auto& status = static_cast<const EventDecoderFinsh&>(e);
    if (status.success == 1 && !status.sound) fuzz::Fail("success without the sound");
    if (status.success == 1) sound = status.sound;
  });
  if (!loader.DecodeForKey(1, nullptr, ToUtf16(path))) return 0;
  while (events == 0) {
    if (queue.WaitAndDrain(30000) == 0) fuzz::Fail("the worker posted nothing");
  }
  loader.Decoder().Cleanup();
  if (queue.Pending() != 0) fuzz::Fail("more than one event for a run");
  if (!sound) return 0;
  std::uint32_t length = 0;
  const std::uint8_t* image = loader.MakeDeviceSample(*sound, length);
  // 15 s of 48 kHz mono 16-bit, the header, and one MP3 frame of slack.
  if (image != nullptr && length > 44 + 2 * (48000 * 15 + 1152 * 48000 / 8000))
    fuzz::Fail("image longer than the key holds");
  return 0;
}
