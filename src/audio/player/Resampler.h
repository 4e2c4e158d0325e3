#pragma once

#include <cstddef>

namespace qz4 {

struct SoxrApi;

// Streaming rate conversion of interleaved stereo float through libsoxr. Feeder
// thread only.
class CResampler {
 public:
  CResampler() = default;
  ~CResampler();
  CResampler(const CResampler&) = delete;
  CResampler& operator=(const CResampler&) = delete;

  // False (logged) when libsoxr refuses the rates.
  bool Create(double inRate, double outRate);
  bool IsCreated() const { return m_soxr != nullptr; }

  // Feeds `inFrames` frames and writes up to `outCapacity` frames; returns how many
  // were written, or -1 on an error. Everything fed is taken; output that does not
  // fit comes out of later calls.
  long long Process(const float* in, std::size_t inFrames, float* out, std::size_t outCapacity);
  // After the last input: writes what the filter still holds; 0 once it is empty.
  long long Drain(float* out, std::size_t outCapacity);

 private:
  void* m_soxr = nullptr;          // soxr_t
  const SoxrApi* m_api = nullptr;  // the library's functions, once created
  bool m_draining = false;
};

}  // namespace qz4
