#include "audio/player/StreamSource.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"

namespace qz4 {

namespace {

constexpr std::size_t kPieceFrames = 1152;    // one MP3 frame's worth per step
constexpr std::size_t kRingFrames = 16384;    // ~340 ms ahead at 48000 Hz
constexpr std::size_t kPrefillFrames = 2048;  // ~43 ms ready before the call returns
constexpr unsigned kIdleWaitMs = 5;           // the feeder's nap when the ring is full
constexpr unsigned kStopTimeoutMs = 2000;

}  // namespace

CStreamSource::CStreamSource(std::unique_ptr<IPcmDecoder> decoder, int outRate, std::uint32_t lengthMs)
    : m_decoder(std::move(decoder)), m_outRate(outRate), m_lengthMs(lengthMs), m_ring(kRingFrames * 2) {}

CStreamSource::~CStreamSource() { Stop(kStopTimeoutMs); }

bool CStreamSource::Start() {
  if (!m_decoder || m_outRate <= 0) return false;
  // The resampler's buffer grows with the ratio; outside these rates it would be huge.
  const int rate = m_decoder->Rate();
  if (rate < kMinPlayRate || rate > kMaxPlayRate) {
    QZ4_LOG_INFO("a sample rate of %d Hz is not played", rate);
    return false;
  }
  m_decoded.resize(kPieceFrames * 2);
  if (m_decoder->Rate() != m_outRate) {
    if (!m_resampler.Create(m_decoder->Rate(), m_outRate)) return false;
    const double ratio = static_cast<double>(m_outRate) / m_decoder->Rate();
    m_resampled.resize((static_cast<std::size_t>(std::ceil(kPieceFrames * ratio)) + 1024) * 2);
  }
  while (m_ring.Available() < kPrefillFrames * 2 && Produce()) {
  }
  if (m_done.load(std::memory_order_relaxed)) return true;  // all of it is in the ring already
  return CThreadObject::Start();
}

bool CStreamSource::Produce() {
  if (m_done.load(std::memory_order_relaxed)) return false;
  // Whatever did not fit last time goes first.
  if (m_pendingSamples > 0) {
    const std::size_t pushed = m_ring.Push(m_pendingFrom->data() + m_pendingOffset, m_pendingSamples);
    m_pendingOffset += pushed;
    m_pendingSamples -= pushed;
    return true;
  }
  const std::vector<float>* from = &m_decoded;
  std::size_t samples = 0;
  if (!m_decoderDone) {
    const std::size_t frames = m_decoder->Decode(m_decoded.data(), kPieceFrames);
    if (frames == 0) m_decoderDone = true;
    samples = frames * 2;
  }
  if (m_resampler.IsCreated()) {
    const std::size_t capacity = m_resampled.size() / 2;
    const long long out = m_decoderDone
                              ? m_resampler.Drain(m_resampled.data(), capacity)
                              : m_resampler.Process(m_decoded.data(), samples / 2, m_resampled.data(), capacity);
    if (out < 0) {
      m_done.store(true, std::memory_order_release);
      return false;
    }
    from = &m_resampled;
    samples = static_cast<std::size_t>(out) * 2;
    if (m_decoderDone && out == 0) {
      m_done.store(true, std::memory_order_release);
      return false;
    }
  } else if (m_decoderDone) {
    m_done.store(true, std::memory_order_release);
    return false;
  }
  const std::size_t pushed = m_ring.Push(from->data(), samples);
  if (pushed < samples) {
    m_pendingFrom = from;
    m_pendingOffset = pushed;
    m_pendingSamples = samples - pushed;
  }
  return true;
}

int CStreamSource::Run() {
  // Work only when a whole piece fits, so the ring is topped up in few large steps. At
  // very low source rates a resampled piece is larger than the ring: it then goes in
  // part by part (Produce keeps the rest), whenever half the ring is free.
  const std::size_t piece = std::min(m_resampled.size() + m_decoded.size(), m_ring.Capacity() / 2);
  while (!IsStopRequested()) {
    if (m_ring.Free() >= piece) {
      if (!Produce()) break;
    } else if (WaitForStop(kIdleWaitMs)) {
      break;
    }
  }
  return 0;
}

std::size_t CStreamSource::Read(float* out, std::size_t frames) {
  // Check "done" before emptying the ring: only then does an empty ring mean the end.
  const bool done = m_done.load(std::memory_order_acquire);
  const std::size_t got = m_ring.Pop(out, frames * 2) / 2;
  if (got < frames && done && m_ring.Available() == 0) m_ended = true;
  return got;
}

bool CStreamSource::Ended() const { return m_ended; }

}  // namespace qz4
