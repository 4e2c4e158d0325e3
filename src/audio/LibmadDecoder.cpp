#include "audio/LibmadDecoder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "base/Log.h"
#include "base/Paths.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "base/TryAlloc.h"

namespace qz4 {

namespace {

// How far below the process's priority the worker runs, so the window stays responsive.
constexpr int kWorkerNiceIncrement = 5;

// Creates an empty temporary file "<temp>/VyWxxxxxx" (mode 0600). Returns its descriptor
// or -1, and the name in `path`.
int MakeTempFile(std::string& path) {
  std::string name = qz4::TempFolder() + "/" + CLibmadDecoder::kTempPrefix + "XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    QZ4_LOG("cannot create a temporary file %s: %s", name.c_str(), std::strerror(errno));
    path.clear();
    return -1;
  }
  path = std::move(name);
  return fd;
}

void CloseFd(int& fd) {
  if (fd >= 0 && close(fd) != 0) QZ4_LOG("close failed: %s", std::strerror(errno));
  fd = -1;
}

void RemoveFile(const std::string& path) {
  if (!path.empty() && unlink(path.c_str()) != 0 && errno != ENOENT)
    QZ4_LOG("cannot delete %s: %s", path.c_str(), std::strerror(errno));
}

}  // namespace

CLibmadDecoder::CLibmadDecoder(CNotifyQueue& notify)
    : m_notify(notify), m_scratch(TryAllocArray<std::uint8_t>(kScratchBytes)) {}

CLibmadDecoder::~CLibmadDecoder() { Cleanup(); }

std::uint32_t CLibmadDecoder::ConvertPcm(std::uint8_t* out, const mad_fixed_t* ch0, const mad_fixed_t* ch1,
                                         unsigned count, float gain) {
  const auto convert = [gain](mad_fixed_t sample) {
    // Half a 16-bit step first, so the shift lands on the nearest value.
    std::int64_t s = static_cast<std::int64_t>(sample) + (1 << (MAD_F_FRACBITS - 16));
    if (s >= MAD_F_ONE) s = MAD_F_ONE - 1;
    if (s < -MAD_F_ONE) s = -MAD_F_ONE;
    const auto v = static_cast<std::int32_t>(s >> (MAD_F_FRACBITS + 1 - 16));  // arithmetic shift
    return static_cast<std::int32_t>(static_cast<float>(v) * gain);
  };
  std::uint8_t* p = out;
  for (unsigned i = 0; i < count; ++i) {
    WriteLe16(p, static_cast<std::uint16_t>(convert(ch0[i])));
    p += 2;
    if (ch1) {
      WriteLe16(p, static_cast<std::uint16_t>(convert(ch1[i])));
      p += 2;
    }
  }
  return static_cast<std::uint32_t>(p - out);
}

void CLibmadDecoder::StopWorker() {
  if (!m_worker.joinable()) return;
  m_stop.store(true, std::memory_order_relaxed);
  m_worker.join();
}

void CLibmadDecoder::RemoveRawFile() {
  CloseFd(m_rawFd);
  RemoveFile(m_rawPath);
  m_rawPath.clear();
  m_rawBytes = 0;
}

void CLibmadDecoder::Cleanup() {
  // Nothing may be released under a running worker: stop it and wait.
  StopWorker();
  m_scratch.reset();
  m_input.reset();
  m_inputLeft = 0;
  RemoveRawFile();
}

bool CLibmadDecoder::StartDecode(const void* owner, int durationLimit, std::u16string_view sourcePath) {
  // A running worker reads these: it is stopped and joined before they change.
  Cleanup();
  m_owner = owner;
  m_gain = 1.0f;
  m_durationLimit = durationLimit;
  m_totalSamples = 0;
  m_truncated = false;
  m_scratchFill = 0;
  m_format = {};
  if (!m_scratch) m_scratch = TryAllocArray<std::uint8_t>(kScratchBytes);
  if (!m_scratch) {
    QZ4_LOG("no memory for the decode buffer");
    return false;
  }

  m_rawFd = MakeTempFile(m_rawPath);
  if (m_rawFd < 0) return false;
  m_sourcePath.assign(sourcePath);

  m_stop.store(false, std::memory_order_relaxed);
  try {
    // The worker gets the priority setting as it is now: a later change is for the next run.
    m_worker = std::thread(&CLibmadDecoder::DecodeProc, this, m_lowerPriority);
  } catch (const std::system_error& e) {
    QZ4_LOG("cannot start the decode worker: %s", e.what());
    RemoveRawFile();
    return false;
  }
  return true;
}

void CLibmadDecoder::ReadSource() {
  m_input.reset();
  m_inputLeft = 0;
  const std::string path = qz4::ToUtf8(m_sourcePath);
  // Never blocks: a FIFO or a device is refused before anything waits on it.
  std::string error;
  std::uint64_t size = 0;
  const int fd = OpenRegularFile(path, &error, &size);
  if (fd < 0) {
    QZ4_LOG("cannot decode: %s", error.c_str());
    return;
  }
  // Input lengths are 32-bit.
  if (size > UINT32_MAX - MAD_BUFFER_GUARD) {
    QZ4_LOG("cannot decode %s: larger than 4 GiB", path.c_str());
    if (close(fd) != 0) QZ4_LOG("close failed: %s", std::strerror(errno));
    return;
  }
  const auto length = static_cast<std::size_t>(size);
  // libmad needs MAD_BUFFER_GUARD zero bytes after the data to decode the last frame.
  auto buffer = TryAllocArray<std::uint8_t>(length + MAD_BUFFER_GUARD);
  std::size_t got = 0;
  while (buffer && got < length) {
    const ssize_t n = read(fd, buffer.get() + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) QZ4_LOG("close failed: %s", std::strerror(errno));
  if (!buffer || got != length) {
    QZ4_LOG("cannot read %s (%zu of %zu bytes)", path.c_str(), got, length);
    return;
  }
  std::memset(buffer.get() + length, 0, MAD_BUFFER_GUARD);
  m_input = std::move(buffer);
  m_inputLeft = static_cast<std::uint32_t>(length);
}

mad_flow CLibmadDecoder::OnInput(void* data, mad_stream* stream) {
  auto* self = static_cast<CLibmadDecoder*>(data);
  if (self->m_inputLeft == 0 || self->m_stop.load(std::memory_order_relaxed)) return MAD_FLOW_STOP;
  // The whole file at once; when libmad has used it up it asks again and gets STOP.
  mad_stream_buffer(stream, self->m_input.get() + self->m_inputStart, self->m_inputLeft + MAD_BUFFER_GUARD);
  self->m_inputLeft = 0;
  return MAD_FLOW_CONTINUE;
}

mad_flow CLibmadDecoder::OnFilter(void*, const mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }

mad_flow CLibmadDecoder::OnError(void*, mad_stream*, mad_frame*) {
  // Recoverable errors only reach here: skip the damaged frame, go on with the next.
  return MAD_FLOW_CONTINUE;
}

bool CLibmadDecoder::FlushPcm() {
  const std::uint32_t count = m_scratchFill;
  m_scratchFill = 0;
  if (count == 0) return true;
  if (m_rawFd < 0) return false;
  const off_t at = static_cast<off_t>(kCanonicalHeaderSize + m_rawBytes);
  const std::uint8_t* bytes = m_scratch.get();
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(m_rawFd, bytes + done, count - done, at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  if (done == count) {
    m_rawBytes += count;
    return true;
  }
  QZ4_LOG("cannot append to %s: %s", m_rawPath.c_str(), std::strerror(errno));
  // Drop the partial write so the PCM stays aligned to whole frames.
  if (ftruncate(m_rawFd, at) != 0) QZ4_LOG("cannot restore %s: %s", m_rawPath.c_str(), std::strerror(errno));
  return false;
}

void CLibmadDecoder::AppendPcm(const std::vector<std::uint8_t>& bytes) {
  // PCM gathers in the scratch buffer and goes to disk when it is full (and at the end),
  // so memory stays the same whatever the length of the sound. A failed flush loses
  // those frames.
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (m_scratchFill == kScratchBytes) FlushPcm();
    const std::size_t n = std::min<std::size_t>(bytes.size() - done, kScratchBytes - m_scratchFill);
    std::memcpy(m_scratch.get() + m_scratchFill, bytes.data() + done, n);
    m_scratchFill += static_cast<std::uint32_t>(n);
    done += n;
  }
}

mad_flow CLibmadDecoder::OnOutput(void* data, const mad_header*, mad_pcm* pcm) {
  auto* self = static_cast<CLibmadDecoder*>(data);
  if (self->m_stop.load(std::memory_order_relaxed)) return MAD_FLOW_STOP;

  // Only the sound: not the encoder's delay before it nor its padding after it.
  const Mp3SoundSpan span = SoundSpanOfFrame(self->m_info, self->m_position, pcm->length);
  self->m_position += pcm->length;
  bool ok = true;
  const auto& bytes = self->m_layout.Convert(*pcm, span.begin, span.end, self->m_gain, ok);
  if (!ok) QZ4_LOG("a frame at %u Hz could not be converted and is lost", pcm->samplerate);
  if (!self->m_layout.HasLayout()) return MAD_FLOW_CONTINUE;  // nothing of the sound yet
  self->AppendPcm(bytes);

  // The first frame's layout holds for the whole file.
  const unsigned channels = self->m_layout.Channels();
  const unsigned rate = self->m_layout.Rate();
  self->m_totalSamples += static_cast<std::uint32_t>(bytes.size() / (channels * 2));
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

bool CLibmadDecoder::WriteWaveFile() {
  FlushPcm();  // a failed write loses those frames, like any other
  if (m_rawFd < 0 || m_rawBytes > UINT32_MAX - kCanonicalHeaderSize) return false;
  const auto length = static_cast<std::uint32_t>(m_rawBytes);

  // A WAV file left from an earlier run is replaced.
  RemoveFile(m_wavPath);
  m_wavPath.clear();

  // The PCM sits behind the room left for the header: write the header and the raw file
  // becomes the WAV file, renamed onto a fresh temporary name. No copy of the sound.
  std::uint8_t header[kCanonicalHeaderSize];
  WriteCanonicalWaveHeader(header, m_format, length);
  if (pwrite(m_rawFd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    QZ4_LOG("cannot write the header of %s: %s", m_rawPath.c_str(), std::strerror(errno));
    return false;
  }
  std::string wavPath;
  int wavFd = MakeTempFile(wavPath);
  if (wavFd < 0) return false;
  CloseFd(wavFd);
  if (rename(m_rawPath.c_str(), wavPath.c_str()) != 0) {
    QZ4_LOG("cannot rename %s to %s: %s", m_rawPath.c_str(), wavPath.c_str(), std::strerror(errno));
    RemoveFile(wavPath);
    return false;
  }
  m_rawPath.clear();
  RemoveRawFile();  // closes the descriptor, which now belongs to the WAV file
  m_wavPath = std::move(wavPath);
  return true;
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

  ReadSource();
  // Where the audio frames start and which decoded samples are sound. Data the scan does
  // not recognise is handed to libmad whole, as it is.
  m_info = {};
  m_inputStart = 0;
  m_position = 0;
  m_layout.Reset();
  if (m_input && ScanMp3(m_input.get(), m_inputLeft, m_info) && m_info.audioStart <= m_inputLeft) {
    m_inputStart = static_cast<std::uint32_t>(m_info.audioStart);
    m_inputLeft -= m_inputStart;
  } else {
    m_info = {};
  }

  mad_decoder decoder;
  mad_decoder_init(&decoder, this, OnInput, nullptr, OnFilter, OnOutput, OnError, nullptr);
  const int result = mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
  mad_decoder_finish(&decoder);
  m_input.reset();
  if (!m_truncated && !m_stop.load(std::memory_order_relaxed)) {
    // The tail a resampler still holds, for a file whose rate changed part-way.
    bool ok = true;
    const auto& tail = m_layout.Drain(m_gain, ok);
    AppendPcm(tail);
    if (m_layout.HasLayout()) m_totalSamples += static_cast<std::uint32_t>(tail.size() / (m_layout.Channels() * 2));
  }

  if (m_stop.load(std::memory_order_relaxed)) return;  // stopped by its owner: no event

  auto event = std::make_shared<EventDecoderFinsh>(m_owner);
  // A run that ended on an error (-1) still delivers whatever it decoded.
  if (result != 0 || m_totalSamples != 0) {
    if (WriteWaveFile()) {
      event->wavPath = qz4::ToUtf16(m_wavPath);
      event->success = 1;
      event->truncated = m_truncated ? 1 : 0;
    }
  }
  if (m_stop.load(std::memory_order_relaxed)) {
    RemoveFile(m_wavPath);
    m_wavPath.clear();
    return;
  }
  m_notify.Post(std::move(event));  // the worker's last act
}

}  // namespace qz4
