/*
 * Turns decoded frames into 16-bit PCM in the layout of the first frame that has samples to keep.
 * Convert has two routes: a frame at the layout's rate goes straight to
 * CLibmadDecoder::ConvertPcm, one at another rate passes as float through a soxr resampler that
 * stays open between frames. The resampler holds samples back, so it is emptied into the output
 * before the route or the input rate changes, and Drain does the same after the last frame.
 */
#include "audio/LibmadDecoderLayout.h"

#include "audio/SoxrLibrary.h"

#include <algorithm>
#include <cmath>

#include "audio/LibmadDecoder.h"
#include "base/Log.h"

namespace qz4 {

namespace {

constexpr std::size_t kResampleFrames = 4096;  // output taken from the resampler per call

float FixedToFloat(mad_fixed_t sample) { return static_cast<float>(sample) / static_cast<float>(MAD_F_ONE); }

mad_fixed_t FloatToFixed(float sample) {
  // Well past full scale either way; ConvertPcm clips to it.
  const float clamped = std::clamp(sample, -4.0f, 4.0f);
  // Four times full scale is 4 x 2^28 = 2^30, which fits the 32-bit mad_fixed_t, so overshoot from
  // resampling cannot overflow here.
  return static_cast<mad_fixed_t>(std::lrint(clamped * static_cast<float>(MAD_F_ONE)));
}

}  // namespace

CFrameLayout::~CFrameLayout() { Reset(); }

// Zero channels is what makes HasLayout false, so the next samples converted set the layout anew.
// A resampler still open is dropped with the samples it holds; Drain has to come first to keep
// them.
void CFrameLayout::Reset() {
  if (m_soxr != nullptr) Soxr()->Delete(static_cast<soxr_t>(m_soxr));
  m_soxr = nullptr;
  m_soxrRate = 0;
  m_channels = 0;
  m_rate = 0;
}

bool CFrameLayout::Convert(const mad_pcm& pcm, std::size_t begin, std::size_t end, float gain,
                           std::vector<std::uint8_t>& out) {
  // An empty span succeeds without fixing the layout, so a frame with nothing to keep does not
  // decide it.
  if (end <= begin || end > pcm.length) return true;
  const std::size_t count = end - begin;
  const bool stereo = pcm.channels == 2;
  if (!HasLayout()) {
    m_channels = stereo ? 2 : 1;
    m_rate = pcm.samplerate;
  }
  const mad_fixed_t* ch0 = pcm.samples[0] + begin;
  const mad_fixed_t* ch1 = stereo ? pcm.samples[1] + begin : nullptr;

  if (pcm.samplerate == m_rate) {
    // Whatever a resampler still holds belongs before this frame.
    if (m_soxr != nullptr && !CloseResampler(gain, out)) return false;
    if (m_channels == 1 && ch1 != nullptr) {
      // AppendFloat also writes to m_mix, so this mixing has to come after CloseResampler. The
      // 64-bit sum keeps two large samples from overflowing.
      m_mix.resize(count);
      for (std::size_t i = 0; i < count; ++i)
        m_mix[i] = static_cast<mad_fixed_t>((static_cast<std::int64_t>(ch0[i]) + ch1[i]) / 2);
      ch0 = m_mix.data();
      ch1 = nullptr;
    } else if (m_channels == 2 && ch1 == nullptr) {
      ch1 = ch0;
    }
    const std::size_t at = out.size();
    out.resize(at + count * 2 * m_channels);
    CLibmadDecoder::ConvertPcm(out.data() + at, ch0, ch1, static_cast<unsigned>(count), gain);
    return true;
  }

  // A resampler serves one input rate. If a 44100 Hz run goes from 48000 to 32000 Hz, the 48000 Hz
  // one is emptied and deleted before another is opened.
  if (m_soxr != nullptr && m_soxrRate != pcm.samplerate && !CloseResampler(gain, out)) return false;
  if (m_soxr == nullptr && !OpenResampler(pcm.samplerate)) return false;
  m_in.resize(count * m_channels);
  for (std::size_t i = 0; i < count; ++i) {
    const float left = FixedToFloat(ch0[i]);
    const float right = ch1 != nullptr ? FixedToFloat(ch1[i]) : left;
    if (m_channels == 1) {
      m_in[i] = (left + right) / 2;
    } else {
      m_in[2 * i] = left;
      m_in[2 * i + 1] = right;
    }
  }
  return Resample(m_in.data(), count, gain, out);
}

bool CFrameLayout::Drain(float gain, std::vector<std::uint8_t>& out) {
  return m_soxr == nullptr || CloseResampler(gain, out);
}

bool CFrameLayout::OpenResampler(unsigned fromRate) {
  const SoxrApi* const api = Soxr();
  if (api == nullptr) return false;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = api->IoSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = api->QualitySpec(SOXR_HQ, 0);
  soxr_t soxr = api->Create(fromRate, m_rate, m_channels, &error, &io, &quality, nullptr);
  if (soxr == nullptr || error != nullptr) {
    QZ4_LOG("cannot resample %u Hz to %u Hz: %s", fromRate, m_rate, error != nullptr ? error : "?");
    if (soxr != nullptr) api->Delete(soxr);
    return false;
  }
  m_soxr = soxr;
  m_soxrRate = fromRate;
  m_resampled.resize(kResampleFrames * m_channels);
  return true;
}

bool CFrameLayout::Resample(const float* in, std::size_t frames, float gain, std::vector<std::uint8_t>& out) {
  std::size_t taken = 0;
  for (;;) {
    std::size_t idone = 0, odone = 0;
    // A full output buffer forces another call even when the input is used up. The pointer stays
    // non-null then, so soxr does not take the zero count for the end of the input.
    const soxr_error_t error = Soxr()->Process(static_cast<soxr_t>(m_soxr), in + taken * m_channels, frames - taken,
                                               &idone, m_resampled.data(), kResampleFrames, &odone);
    if (error != nullptr) {
      QZ4_LOG("resampling failed: %s", error);
      return false;
    }
    taken += idone;
    AppendFloat(m_resampled.data(), odone, gain, out);
    // Done once the input is in and the output did not fill the buffer.
    if (taken >= frames && odone < kResampleFrames) return true;
    if (idone == 0 && odone == 0) {
      QZ4_LOG("the resampler took nothing");
      return false;
    }
  }
}

// A null input tells soxr that no more is coming; each call then hands out held samples until one
// yields none. The resampler is deleted even after an error, so a later frame at another rate
// opens a fresh one.
bool CFrameLayout::CloseResampler(float gain, std::vector<std::uint8_t>& out) {
  bool ok = true;
  for (;;) {
    std::size_t odone = 0;
    const soxr_error_t error =
        Soxr()->Process(static_cast<soxr_t>(m_soxr), nullptr, 0, nullptr, m_resampled.data(), kResampleFrames, &odone);
    if (error != nullptr) {
      QZ4_LOG("resampling failed at the end: %s", error);
      ok = false;
      break;
    }
    AppendFloat(m_resampled.data(), odone, gain, out);
    if (odone == 0) break;
  }
  Soxr()->Delete(static_cast<soxr_t>(m_soxr));
  m_soxr = nullptr;
  m_soxrRate = 0;
  return ok;
}

void CFrameLayout::AppendFloat(const float* in, std::size_t frames, float gain, std::vector<std::uint8_t>& out) {
  if (frames == 0) return;
  // Through ConvertPcm, so rounding, clipping and gain match the frames at the layout's rate.
  m_mix.resize(frames * 2);
  // The buffer serves as two halves: for 2 stereo frames, interleaved L0 R0 L1 R1 becomes L0 L1 R0
  // R1, the separate channels ConvertPcm takes.
  mad_fixed_t* ch0 = m_mix.data();
  mad_fixed_t* ch1 = m_channels == 2 ? m_mix.data() + frames : nullptr;
  for (std::size_t i = 0; i < frames; ++i) {
    ch0[i] = FloatToFixed(in[i * m_channels]);
    if (ch1 != nullptr) ch1[i] = FloatToFixed(in[i * 2 + 1]);
  }
  const std::size_t at = out.size();
  out.resize(at + frames * 2 * m_channels);
  CLibmadDecoder::ConvertPcm(out.data() + at, ch0, ch1, static_cast<unsigned>(frames), gain);
}

}  // namespace qz4
