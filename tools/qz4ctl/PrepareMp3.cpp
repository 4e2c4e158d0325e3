/*
 * Turns an MP3 file into a device sample in memory by way of a temporary WAV file. The decoder
 * writes that file on its worker and reports through a queue private to the call; the loader then
 * builds the sample from it, and the file is deleted.
 */
#include "PrepareMp3.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "audio/SampleLoader.h"
#include "base/NotifyQueue.h"
#include "base/Text.h"

namespace qz4 {

const char* const kCutNotice =
    "由于声卡容量限制，加载到声卡里的音频文件只保留了前15秒钟的内容！\n"
    "(Due to the limited capacity of the sound card, only the first 15 seconds were kept.)\n";

bool PrepareMp3ForKey(int key, const std::string& mp3Path, std::vector<std::uint8_t>& image, bool& truncated,
                      std::string& error) {
  // Declared before the loader, which refers to it, and therefore destroyed after it.
  CNotifyQueue queue;
  CSampleLoader loader(queue);
  bool done = false;
  int success = 0;
  int cut = 0;
  std::u16string wavPath;
  // No check for the sender is needed, as this loader alone is given the queue.
  queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    const auto& status = static_cast<const EventDecoderFinsh&>(e);
    done = true;
    success = status.success;
    cut = status.truncated;
    wavPath = status.wavPath;
  });
  // Nothing here needs to stay responsive while the worker decodes.
  loader.Decoder().SetLowerPriority(false);
  if (!loader.DecodeForKey(key, nullptr, qz4::ToUtf16(mp3Path))) {
    error = "cannot create a temporary file for decoding";
    return false;
  }
  while (!done) queue.WaitAndDrain(1000);  // the worker always reports once

  if (success != 1) {
    error = "特效解码失败 (Decoding failed): " + mp3Path;
    return false;
  }
  std::uint32_t length = 0;
  const std::uint8_t* bytes = loader.LoadDeviceSample(wavPath.c_str(), length);
  // The caller gets its own copy, because the loader ends with this function.
  if (bytes) image.assign(bytes, bytes + length);
  loader.Decoder().Cleanup();
  const std::string wavFile = qz4::ToUtf8(wavPath);
  unlink(wavFile.c_str());  // a leftover temporary file is harmless; the result does not depend on it
  if (!bytes) {
    error = "特效解码失败 (Decoding failed): " + mp3Path + " holds no usable sound";
    return false;
  }
  // Reached only on success; the failure returns leave the caller's flag as it was.
  truncated = cut != 0;
  return true;
}

}  // namespace qz4
