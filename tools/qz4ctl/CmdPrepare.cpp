// qz4ctl prepare [--key A|B|C] IN.mp3 OUT.wav
// Writes the device sample that loading IN.mp3 into that key sends to the card.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Commands.h"
#include "audio/SampleLoader.h"
#include "base/NotifyQueue.h"
#include "base/Text.h"

namespace {

constexpr const char* kUsage = "usage: qz4ctl prepare [--key A|B|C] IN.mp3 OUT.wav\n";

int KeyNumberOf(std::string_view key) {
  if (key.size() != 1) return 0;
  switch (key[0]) {
    case 'A': case 'a': return 1;
    case 'B': case 'b': return 2;
    case 'C': case 'c': return 3;
    default: return 0;
  }
}

bool WriteFile(const std::string& path, const std::uint8_t* bytes, std::uint32_t length) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      bytes += n;
      length -= static_cast<std::uint32_t>(n);
    }
  }
  const int saved = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(path.c_str());
    errno = saved;
  }
  return ok;
}

}  // namespace

int CmdPrepare(CommandArgs args) {
  int key = 1;
  std::string in, out;
  int positional = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key" && i + 1 < args.size()) {
      key = KeyNumberOf(args[++i]);
      if (key == 0) {
        std::fprintf(stderr, "qz4ctl prepare: the key is A, B or C\n%s", kUsage);
        return 2;
      }
    } else if (positional == 0) {
      in = args[i];
      ++positional;
    } else if (positional == 1) {
      out = args[i];
      ++positional;
    } else {
      positional = 3;
    }
  }
  if (positional != 2 || in.empty() || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  CNotifyQueue queue;
  CSampleLoader loader(queue);
  bool done = false;
  int success = 0, truncated = 0;
  std::u16string wavPath;
  queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    const auto& status = static_cast<const EventDecoderFinsh&>(e);
    done = true;
    success = status.success;
    truncated = status.truncated;
    wavPath = status.wavPath;
  });
  // Nothing here needs to stay responsive while the worker decodes.
  loader.Decoder().SetLowerPriority(false);
  if (!loader.DecodeForKey(key, nullptr, qz4::ToUtf16(in))) {
    std::fprintf(stderr, "qz4ctl prepare: cannot create a temporary file for decoding\n");
    return 1;
  }
  while (!done) queue.WaitAndDrain(1000);  // the worker always reports once

  if (success != 1) {
    std::fprintf(stderr, "特效解码失败 (Decoding failed): %s\n", in.c_str());
    return 1;
  }
  std::uint32_t length = 0;
  const std::uint8_t* image = loader.LoadDeviceSample(wavPath.c_str(), length);
  loader.Decoder().Cleanup();
  const std::string wavFile = qz4::ToUtf8(wavPath);
  if (unlink(wavFile.c_str()) != 0 && errno != ENOENT)
    std::fprintf(stderr, "qz4ctl prepare: cannot delete %s: %s\n", wavFile.c_str(), std::strerror(errno));
  if (!image) {
    std::fprintf(stderr, "特效解码失败 (Decoding failed): %s holds no usable sound\n", in.c_str());
    return 1;
  }
  if (!WriteFile(out, image, length)) {
    std::fprintf(stderr, "qz4ctl prepare: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  if (truncated)
    std::printf(
        "由于声卡容量限制，加载到声卡里的音频文件只保留了前15秒钟的内容！\n"
        "(Due to the limited capacity of the sound card, only the first 15 seconds were kept.)\n");
  std::printf("%s: %u bytes, 48000 Hz mono 16-bit, %.2f s, for key %c\n", out.c_str(), length,
              (length - kCanonicalHeaderSize) / 96000.0, static_cast<char>('A' + key - 1));
  return 0;
}
