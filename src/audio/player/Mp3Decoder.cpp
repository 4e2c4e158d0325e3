/*
 * Decode copies samples out of m_synth and calls NextFrame when they run out; NextFrame in turn
 * calls Refill when libmad needs more input. The unread range m_pcmNext to m_pcmCount survives
 * between calls, so a request may stop mid-frame. Once m_finished is set, nothing more is decoded.
 */
#include "audio/player/Mp3Decoder.h"

#include <cstring>
#include <utility>

namespace qz4 {

namespace {
constexpr std::size_t kInputChunk = 16 * 1024;
}

CMp3Decoder::CMp3Decoder(CFileHandle file, const Mp3Info& info)
    : m_file(std::move(file)),
      m_rate(info.rate),
      m_readPos(info.audioStart),
      m_info(info),
      m_input(kInputChunk + MAD_BUFFER_GUARD) {
  mad_stream_init(&m_stream);
  mad_frame_init(&m_frame);
  mad_synth_init(&m_synth);
}

CMp3Decoder::~CMp3Decoder() {
  mad_synth_finish(&m_synth);
  mad_frame_finish(&m_frame);
  mad_stream_finish(&m_stream);
}

bool CMp3Decoder::Refill() {
  if (m_atEof) return false;
  // Keep the bytes of the frame libmad has not finished with.
  std::size_t kept = 0;
  if (m_stream.buffer != nullptr && m_stream.next_frame != nullptr) {
    // An incomplete frame moves to the front and the file continues behind it: with 600 bytes
    // kept, 15784 are read. The ranges may overlap, hence memmove.
    kept = static_cast<std::size_t>(m_stream.bufend - m_stream.next_frame);
    std::memmove(m_input.data(), m_stream.next_frame, kept);
  }
  const std::size_t room = kInputChunk - kept;
  if (room == 0) return false;  // no frame is this long: the data is not MP3
  const long long got = m_file.ReadAt(m_readPos, m_input.data() + kept, room);
  if (got < 0) return false;
  m_readPos += static_cast<std::uint64_t>(got);
  std::size_t length = kept + static_cast<std::size_t>(got);
  // A short read marks the end of the file. The guard fits because m_input is that much longer
  // than kInputChunk.
  if (static_cast<std::size_t>(got) < room) {
    // libmad needs MAD_BUFFER_GUARD zero bytes after the last frame to decode it.
    std::memset(m_input.data() + length, 0, MAD_BUFFER_GUARD);
    length += MAD_BUFFER_GUARD;
    m_atEof = true;
  }
  if (length == 0) return false;
  mad_stream_buffer(&m_stream, m_input.data(), length);
  // A leftover MAD_ERROR_BUFLEN would make NextFrame refill again while input remains.
  m_stream.error = MAD_ERROR_NONE;
  return true;
}

bool CMp3Decoder::NextFrame() {
  while (!m_finished) {
    if (m_stream.buffer == nullptr || m_stream.error == MAD_ERROR_BUFLEN) {
      if (!Refill()) {
        m_finished = true;
        break;
      }
    }
    if (mad_frame_decode(&m_frame, &m_stream) != 0) {
      if (m_stream.error == MAD_ERROR_BUFLEN) continue;
      if (MAD_RECOVERABLE(m_stream.error)) continue;  // a damaged frame is skipped
      m_finished = true;
      break;
    }
    mad_synth_frame(&m_synth, &m_frame);
    const Mp3SoundSpan span = SoundSpanOfFrame(m_info, m_position, m_synth.pcm.length);
    // Trimmed samples count too, since the span is worked out from decoded positions. With
    // soundStart 1105, a first frame of 1152 samples yields indexes 1105 to 1151.
    m_position += m_synth.pcm.length;
    if (span.Empty()) continue;  // delay or padding only
    m_pcmNext = span.begin;
    // This is an end index, not a length.
    m_pcmCount = span.end;
    return true;
  }
  return false;
}

std::size_t CMp3Decoder::Decode(float* out, std::size_t frames) {
  std::size_t done = 0;
  while (done < frames) {
    if (m_pcmNext >= m_pcmCount && !NextFrame()) break;
    const mad_pcm& pcm = m_synth.pcm;
    const mad_fixed_t* left = pcm.samples[0];
    // Mono is played on both sides.
    const mad_fixed_t* right = pcm.channels == 2 ? pcm.samples[1] : pcm.samples[0];
    while (done < frames && m_pcmNext < m_pcmCount) {
      out[2 * done] = MadToFloat(left[m_pcmNext]);
      out[2 * done + 1] = MadToFloat(right[m_pcmNext]);
      ++done;
      ++m_pcmNext;
    }
  }
  return done;
}

}  // namespace qz4
