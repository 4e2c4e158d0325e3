/*
 * Converts interleaved stereo float from one rate to another through a running soxr stream. Create
 * opens the stream once, Process takes the blocks in order, and Drain, repeated until it returns
 * 0, empties the filter after the last block. The first Drain closes the input side, so a later
 * Process returns -1.
 */
#include "audio/player/Resampler.h"

#include "audio/SoxrLibrary.h"

#include "base/Log.h"

namespace qz4 {

CResampler::~CResampler() {
  if (m_soxr != nullptr) m_api->Delete(static_cast<soxr_t>(m_soxr));
}

bool CResampler::Create(double inRate, double outRate) {
  if (m_soxr != nullptr) return false;
  const SoxrApi* const api = Soxr();
  if (api == nullptr) return false;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = api->IoSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = api->QualitySpec(SOXR_HQ, 0);
  soxr_t soxr = api->Create(inRate, outRate, 2, &error, &io, &quality, nullptr);
  if (soxr == nullptr || error != nullptr) {
    QZ4_LOG("soxr_create %g -> %g failed: %s", inRate, outRate, error != nullptr ? error : "?");
    // A stream returned along with an error is deleted here, and the members stay unset, so
    // IsCreated remains false.
    if (soxr != nullptr) api->Delete(soxr);
    return false;
  }
  m_soxr = soxr;
  m_api = api;
  return true;
}

long long CResampler::Process(const float* in, std::size_t inFrames, float* out, std::size_t outCapacity) {
  if (m_soxr == nullptr || m_draining) return -1;
  std::size_t written = 0;
  std::size_t taken = 0;
  // soxr may take only part of the input when the output is short; keep feeding
  // until all of it is inside (surplus output waits in soxr for the next call).
  do {
    std::size_t idone = 0;
    std::size_t odone = 0;
    // soxr counts frames, the buffers hold two floats per frame: with 1152 frames taken, input
    // resumes at float 2304.
    const soxr_error_t error = m_api->Process(static_cast<soxr_t>(m_soxr), in + 2 * taken, inFrames - taken, &idone,
                                              out + 2 * written, outCapacity - written, &odone);
    if (error != nullptr) {
      QZ4_LOG("soxr_process failed: %s", error);
      return -1;
    }
    taken += idone;
    written += odone;
    if (idone == 0 && odone == 0) break;
  } while (taken < inFrames && written < outCapacity);
  // If the output fills up first, the loop ends with input left over and the call fails, so
  // `outCapacity` needs headroom above inFrames x outRate / inRate.
  if (taken < inFrames) {
    QZ4_LOG_DEBUG("soxr kept back %zu frames", inFrames - taken);
    return -1;
  }
  return static_cast<long long>(written);
}

long long CResampler::Drain(float* out, std::size_t outCapacity) {
  if (m_soxr == nullptr) return -1;
  m_draining = true;
  std::size_t odone = 0;
  // Null input tells soxr that no more is coming.
  const soxr_error_t error = m_api->Process(static_cast<soxr_t>(m_soxr), nullptr, 0, nullptr, out, outCapacity, &odone);
  if (error != nullptr) {
    QZ4_LOG("soxr drain failed: %s", error);
    return -1;
  }
  return static_cast<long long>(odone);
}

}  // namespace qz4
