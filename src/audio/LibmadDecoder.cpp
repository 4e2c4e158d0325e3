#include "audio/LibmadDecoder.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "base/TryAlloc.h"

namespace qz4 {

namespace {

// How far below the process's priority the worker runs, so the window stays responsive.
constexpr int kWorkerNiceIncrement = 5;

// The output is reserved once for this much sound at most; a longer limit grows it as
// needed. Untouched reserved pages cost no memory.
constexpr int kReserveSeconds = 60;
// Room past the limit: the frame that reaches it, and a resampler's block.
constexpr std::size_t kReserveSlackFrames = 8192;

void CloseFd(int& fd) {
  if (fd >= 0 && close(fd) != 0) QZ4_LOG("close failed: %s", std::strerror(errno));
  fd = -1;
}

// Reads up to `count` bytes at `offset`; -1 on an error.
long long ReadAt(int fd, std::uint64_t offset, void* out, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = pread(fd, static_cast<std::uint8_t*>(out) + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got > 0 ? static_cast<long long>(got) : -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

}  // namespace

CLibmadDecoder::CLibmadDecoder(CNotifyQueue& notify) : m_notify(notify) {}

CLibmadDecoder::~CLibmadDecoder() { Cleanup(); }

std::uint32_t CLibmadDecoder::ConvertPcm(std::uint8_t* out, const mad_fixed_t* ch0, const mad_fixed_t* ch1,
                                         unsigned count, float gain) {
  // Half a 16-bit step first, so the shift lands on the nearest value, then clip to
  // [-1, 1): clipping the sample half a step lower first gives the same and stays in
  // 32 bits, which lets the compiler convert several samples at once.
  constexpr mad_fixed_t kHalfStep = 1 << (MAD_F_FRACBITS - 16);
  const auto round = [](mad_fixed_t sample) {
    const mad_fixed_t s =
        std::clamp<mad_fixed_t>(sample, -MAD_F_ONE - kHalfStep, MAD_F_ONE - 1 - kHalfStep) + kHalfStep;
    return static_cast<std::int32_t>(s >> (MAD_F_FRACBITS + 1 - 16));  // arithmetic shift
  };
  // Every 16-bit value is exact as a float, so a gain of 1 changes nothing: skip it.
  const bool unity = gain == 1.0f;
  const auto convert = [&](mad_fixed_t sample) {
    const std::int32_t v = round(sample);
    return unity ? v : static_cast<std::int32_t>(static_cast<float>(v) * gain);
  };
  std::uint8_t* p = out;
  if (ch1 == nullptr) {
    for (unsigned i = 0; i < count; ++i, p += 2) WriteLe16(p, static_cast<std::uint16_t>(convert(ch0[i])));
  } else {
    for (unsigned i = 0; i < count; ++i, p += 4) {
      WriteLe16(p, static_cast<std::uint16_t>(convert(ch0[i])));
      WriteLe16(p + 2, static_cast<std::uint16_t>(convert(ch1[i])));
    }
  }
  return static_cast<std::uint32_t>(p - out);
}

void CLibmadDecoder::StopWorker() {
  if (!m_worker.joinable()) return;
  m_stop.store(true, std::memory_order_relaxed);
  m_worker.join();
}

void CLibmadDecoder::Cleanup() {
  // Nothing may be released under a running worker: stop it and wait.
  StopWorker();
  CloseSource();
  m_input.reset();
  m_sound.reset();
}

bool CLibmadDecoder::StartDecode(const void* owner, int durationLimit, std::u16string_view sourcePath) {
  // A running worker reads these: it is stopped and joined before they change.
  Cleanup();
  m_owner = owner;
  m_gain = 1.0f;
  m_durationLimit = durationLimit;
  m_totalSamples = 0;
  m_truncated = false;
  m_format = {};
  m_bytesRead = 0;
  m_framesDecoded.store(0, std::memory_order_relaxed);
  m_sourcePath.assign(sourcePath);

  m_stop.store(false, std::memory_order_relaxed);
  try {
    // The worker gets the priority setting as it is now: a later change is for the next run.
    m_worker = std::thread(&CLibmadDecoder::DecodeProc, this, m_lowerPriority);
  } catch (const std::system_error& e) {
    QZ4_LOG("cannot start the decode worker: %s", e.what());
    return false;
  }
  return true;
}

void CLibmadDecoder::CloseSource() { CloseFd(m_sourceFd); }

bool CLibmadDecoder::IsSourceGone(std::u16string_view path) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return true;
  struct stat st {};
  return stat(qz4::ToUtf8(path).c_str(), &st) != 0;
}

bool CLibmadDecoder::OpenSource() {
  m_sourceLost = false;
  m_info = {};
  m_readAt = 0;
  m_inputEnd = false;
  if (m_sourcePath.empty() || m_sourcePath.find(u'\0') != std::u16string::npos) {
    QZ4_LOG("cannot decode: no usable path");
    m_sourceLost = true;
    return false;
  }
  const std::string path = qz4::ToUtf8(m_sourcePath);
  // Never blocks: a FIFO or a device is refused before anything waits on it.
  std::string error;
  std::uint64_t size = 0;
  m_sourceFd = OpenRegularFile(path, &error, &size);
  if (m_sourceFd < 0) {
    QZ4_LOG("cannot decode: %s", error.c_str());
    m_sourceLost = IsSourceGone(m_sourcePath);
    return false;
  }
  m_input = TryAllocArray<std::uint8_t>(kInputBytes + MAD_BUFFER_GUARD);
  if (!m_input) {
    QZ4_LOG("no memory for the decode buffer");
    CloseSource();
    return false;
  }
  // Where the audio frames start and which decoded samples are sound, from the headers
  // near the start. Data the scan does not recognise is handed to libmad whole, as it is.
  const int fd = m_sourceFd;
  std::uint64_t scanned = 0;
  const Mp3ByteReader read = [fd, &scanned](std::uint64_t offset, void* out, std::size_t count) {
    const long long n = ReadAt(fd, offset, out, count);
    if (n > 0) scanned += static_cast<std::uint64_t>(n);
    return n;
  };
  if (ScanMp3(read, size, m_info) && m_info.audioStart <= size) {
    m_readAt = m_info.audioStart;
  } else {
    m_info = {};
  }
  m_bytesRead = scanned;
  return true;
}

mad_flow CLibmadDecoder::OnInput(void* data, mad_stream* stream) {
  auto* self = static_cast<CLibmadDecoder*>(data);
  if (self->m_inputEnd || self->m_stop.load(std::memory_order_relaxed)) return MAD_FLOW_STOP;
  std::uint8_t* buffer = self->m_input.get();
  // What libmad has not used yet (a frame cut by the end of the block) comes first.
  std::size_t kept = 0;
  if (stream->next_frame != nullptr) {
    kept = static_cast<std::size_t>(stream->bufend - stream->next_frame);
    // A block libmad cannot use at all holds no frame: let it go rather than loop on it.
    if (kept >= kInputBytes) kept = 0;
    if (kept > 0) std::memmove(buffer, stream->next_frame, kept);
  }
  const long long n = ReadAt(self->m_sourceFd, self->m_readAt, buffer + kept, kInputBytes - kept);
  if (n < 0) QZ4_LOG("cannot read the source: %s; decoding what was read", std::strerror(errno));
  std::size_t length = kept;
  if (n > 0) {
    self->m_readAt += static_cast<std::uint64_t>(n);
    self->m_bytesRead += static_cast<std::uint64_t>(n);
    length += static_cast<std::size_t>(n);
  } else {
    // The end: libmad needs MAD_BUFFER_GUARD zero bytes after the data to decode the
    // last frame. When it has used them up it asks again and gets STOP.
    std::memset(buffer + kept, 0, MAD_BUFFER_GUARD);
    length += MAD_BUFFER_GUARD;
    self->m_inputEnd = true;
  }
  mad_stream_buffer(stream, buffer, length);
  return MAD_FLOW_CONTINUE;
}

mad_flow CLibmadDecoder::OnFilter(void*, const mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }

mad_flow CLibmadDecoder::OnError(void*, mad_stream*, mad_frame*) {
  // Recoverable errors only reach here: skip the damaged frame, go on with the next.
  return MAD_FLOW_CONTINUE;
}

void CLibmadDecoder::ReserveOutput(unsigned channels, unsigned rate) {
  const auto seconds = static_cast<std::size_t>(std::clamp(m_durationLimit, 0, kReserveSeconds));
  const std::size_t frames = seconds * rate + kReserveSlackFrames;
  try {
    m_sound->pcm.reserve(frames * channels * 2);
  } catch (const std::bad_alloc&) {
    QZ4_LOG("no memory to reserve %zu frames of sound; growing as needed", frames);
  }
}

mad_flow CLibmadDecoder::OnOutput(void* data, const mad_header*, mad_pcm* pcm) {
  auto* self = static_cast<CLibmadDecoder*>(data);
  if (self->m_stop.load(std::memory_order_relaxed)) return MAD_FLOW_STOP;
  self->m_framesDecoded.fetch_add(1, std::memory_order_relaxed);

  // Only the sound: not the encoder's delay before it nor its padding after it.
  const Mp3SoundSpan span = SoundSpanOfFrame(self->m_info, self->m_position, pcm->length);
  self->m_position += pcm->length;
  std::vector<std::uint8_t>& out = self->m_sound->pcm;
  // The first frame of sound fixes the layout: room for the whole limit, once.
  if (!self->m_layout.HasLayout() && !span.Empty()) self->ReserveOutput(pcm->channels == 2 ? 2 : 1, pcm->samplerate);
  const std::size_t before = out.size();
  try {
    if (!self->m_layout.Convert(*pcm, span.begin, span.end, self->m_gain, out))
      QZ4_LOG("a frame at %u Hz could not be converted and is lost", pcm->samplerate);
  } catch (const std::bad_alloc&) {
    QZ4_LOG("no memory for the decoded sound; it ends here");
    out.resize(before);
    return MAD_FLOW_BREAK;
  }
  if (!self->m_layout.HasLayout()) return MAD_FLOW_CONTINUE;  // nothing of the sound yet

  // The first frame's layout holds for the whole file.
  const unsigned channels = self->m_layout.Channels();
  const unsigned rate = self->m_layout.Rate();
  self->m_totalSamples += static_cast<std::uint32_t>((out.size() - before) / (channels * 2));
  self->m_format.wFormatTag = kWaveFormatPcm;
  self->m_format.nChannels = static_cast<std::uint16_t>(channels);
  self->m_format.nSamplesPerSec = rate;
  self->m_format.nAvgBytesPerSec = channels * 2u * rate;
  self->m_format.nBlockAlign = static_cast<std::uint16_t>(channels * 2);
  self->m_format.wBitsPerSample = 16;
  self->m_format.cbSize = 0;

  // Checked after the frame is stored: the output ends with the frame that reached the
  // limit. Whole seconds of sound at the output's rate.
  if (self->m_totalSamples / rate >= static_cast<std::uint64_t>(std::max(self->m_durationLimit, 0))) {
    self->m_truncated = true;
    return MAD_FLOW_STOP;
  }
  return MAD_FLOW_CONTINUE;
}

void CLibmadDecoder::DecodeProc(bool lowerPriority) {
  if (lowerPriority) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    // On Linux the priority of PRIO_PROCESS with the thread id is the thread's own.
    if ((nice == -1 && errno != 0) ||
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice + kWorkerNiceIncrement) != 0)
      QZ4_LOG_INFO("cannot lower the decode worker's priority: %s", std::strerror(errno));
  }

  m_position = 0;
  m_layout.Reset();
  m_sound = std::make_shared<DecodedSound>();
  int result = 0;
  if (OpenSource()) {
    mad_decoder decoder;
    mad_decoder_init(&decoder, this, OnInput, nullptr, OnFilter, OnOutput, OnError, nullptr);
    result = mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    CloseSource();
    m_input.reset();
    if (!m_truncated && !m_stop.load(std::memory_order_relaxed)) {
      // The tail a resampler still holds, for a file whose rate changed part-way.
      const std::size_t before = m_sound->pcm.size();
      try {
        m_layout.Drain(m_gain, m_sound->pcm);
      } catch (const std::bad_alloc&) {
        m_sound->pcm.resize(before);
      }
      if (m_layout.HasLayout())
        m_totalSamples += static_cast<std::uint32_t>((m_sound->pcm.size() - before) / (m_layout.Channels() * 2));
    }
  }
  m_layout.Reset();

  if (m_stop.load(std::memory_order_relaxed)) {  // stopped by its owner: no event
    m_sound.reset();
    return;
  }

  auto event = std::make_shared<EventDecoderFinsh>(m_owner);
  // A run that ended on an error (-1) still delivers whatever it decoded.
  if (result != 0 || m_totalSamples != 0) {
    m_sound->format = m_format;
    event->sound = std::move(m_sound);
    event->success = 1;
    event->truncated = m_truncated ? 1 : 0;
  } else {
    event->sourceLost = m_sourceLost ? 1 : 0;
  }
  m_sound.reset();
  m_notify.Post(std::move(event));  // the worker's last act
}

}  // namespace qz4
