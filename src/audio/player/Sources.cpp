/*
 * Opens sound from memory or from a file and picks the classes that play it. The headers are read
 * first for rate and length, then the bytes or the open file move into a decoder behind a
 * CStreamSource. Only an in-memory WAV already at the output rate skips that stream.
 */
#include "audio/player/Sources.h"

#include "audio/player/FileHandle.h"
#include "audio/player/Mp3Decoder.h"
#include "audio/player/Mp3Scan.h"
#include "audio/player/StreamSource.h"
#include "audio/player/WavImage.h"
#include "audio/player/WavSource.h"

namespace qz4 {

namespace {

constexpr int kMaxWavHeaderReads = 1024;

std::unique_ptr<ISampleSource> StartStream(std::unique_ptr<IPcmDecoder> decoder, int outRate, std::uint32_t lengthMs) {
  auto stream = std::make_unique<CStreamSource>(std::move(decoder), outRate, lengthMs);
  // Start prefills the ring on the calling thread; if it fails, the stream is destroyed here and
  // the decoder with it.
  if (!stream->Start()) return nullptr;
  return stream;
}

}  // namespace

std::unique_ptr<ISampleSource> OpenWavImage(SharedBytes bytes, std::size_t size, int outRate) {
  WavLayout layout;
  if (!ParseWavImage(bytes.get(), size, layout)) return nullptr;
  if (layout.rate == outRate) return std::make_unique<CWavMemorySource>(std::move(bytes), layout);
  const std::uint32_t lengthMs = FramesToMs(layout.frames, layout.rate);
  return StartStream(std::make_unique<CPcmDecoder>(std::move(bytes), layout), outRate, lengthMs);
}

std::unique_ptr<ISampleSource> OpenAudioFile(const std::string& path, int outRate) {
  CFileHandle file;
  if (!file.Open(path)) return nullptr;
  std::uint8_t head[12] = {};
  // A file shorter than 12 bytes fails the length check and is tried as MP3.
  if (file.ReadAt(0, head, sizeof head) == static_cast<long long>(sizeof head) && LooksLikeWav(head, sizeof head)) {
    WavLayout layout;
    // A real file has a handful of chunks; one made of millions of empty ones would keep
    // the caller reading for seconds.
    int reads = 0;
    const WaveByteReader read = [&file, &reads](std::uint64_t offset, void* out, std::size_t count) {
      // Read 1025 and later ones are refused without touching the file.
      return ++reads <= kMaxWavHeaderReads && file.ReadAt(offset, out, count) == static_cast<long long>(count);
    };
    // Once the head looks like WAV, a failed parse is final: MP3 is not tried.
    if (!ParseWavLayout(read, file.Size(), layout)) return nullptr;
    const std::uint32_t lengthMs = FramesToMs(layout.frames, layout.rate);
    return StartStream(std::make_unique<CPcmDecoder>(std::move(file), layout), outRate, lengthMs);
  }
  Mp3Info info;
  if (!ScanMp3(file, info)) return nullptr;
  return StartStream(std::make_unique<CMp3Decoder>(std::move(file), info), outRate, info.lengthMs);
}

}  // namespace qz4
