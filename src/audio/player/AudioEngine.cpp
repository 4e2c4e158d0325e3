#include "audio/player/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace qz4 {

namespace {

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Silence(float* out, std::size_t frames) { std::memset(out, 0, frames * 2 * sizeof(float)); }

}  // namespace

CAudioEngine::CAudioEngine(std::unique_ptr<IAudioOutput> output, const AudioOutputFormat& format)
    : m_output(std::move(output)), m_format(format) {
  m_format.channels = 2;  // the sources give stereo frames
}

CAudioEngine::~CAudioEngine() {
  CloseMonitor();
  // Once the device is closed no callback runs, so everything is ours to release.
  if (m_output) m_output->Close();
  delete m_pending.exchange(nullptr, std::memory_order_acq_rel);
  Collect();
}

bool CAudioEngine::EnsureOpen() {
  if (!m_output) return false;
  if (m_output->IsOpen()) return true;
  return m_output->Open(m_format, this);
}

bool CAudioEngine::SelectDevice(std::string_view name) {
  if (!m_output) return false;
  m_output->SelectDevice(name);
  if (!m_output->IsOpen()) return false;  // the next play opens the new one
  // Closing joins the audio thread, so the source carries on where it stopped on the new
  // device's first buffer.
  m_output->Close();
  return m_output->Open(m_format, this);
}

void CAudioEngine::SetMonitorOutput(std::unique_ptr<IAudioOutput> output) {
  CloseMonitor();
  m_monitor = std::move(output);
}

void CAudioEngine::CloseMonitor() {
  m_tapOn.store(false, std::memory_order_release);
  if (m_monitor) m_monitor->Close();
}

bool CAudioEngine::EnsureMonitorOpen() {
  if (!m_monitor) return false;
  if (m_monitor->IsOpen()) return true;
  // A lost monitor is closed before it is opened again; its callback has stopped.
  m_tapOn.store(false, std::memory_order_release);
  if (!m_monitor->Open(m_format, &m_monitorRenderer)) return false;
  m_tapOn.store(true, std::memory_order_release);
  return true;
}

bool CAudioEngine::MonitorOpen() const { return m_monitor && m_monitor->IsOpen(); }

void CAudioEngine::SetMonitorGain(float gain) {
  if (!(gain >= 0.0f)) gain = 0.0f;
  if (gain > 1.0f) gain = 1.0f;
  m_monitorTarget.store(gain, std::memory_order_relaxed);
}

void CAudioEngine::RenderMonitor(float* out, std::size_t frames) {
  const std::size_t want = frames * 2;
  // Far more waiting than this buffer: the monitor's clock has fallen behind (or it has
  // just opened on old samples); drop the oldest, down to one buffer behind. Short of
  // that nothing is dropped: a sound server asks in bursts, and a burst is no drift.
  const std::size_t buffer = 2 * static_cast<std::size_t>(m_format.bufferFrames);
  if (m_tap.Available() > want + kMonitorSlackBuffers * buffer)
    for (std::size_t ready = m_tap.Available(); ready > want + buffer; ready = m_tap.Available())
      m_tap.Pop(out, std::min(ready - want - buffer, want));
  const std::size_t got = m_tap.Pop(out, want);
  if (got < want) std::memset(out + got, 0, (want - got) * sizeof(float));
  const float target = m_monitorTarget.load(std::memory_order_relaxed);
  constexpr float kStep = 1.0f / static_cast<float>(kRampFrames);
  for (std::size_t i = 0; i < frames; ++i) {
    if (m_monitorGain != target) {
      const float diff = target - m_monitorGain;
      m_monitorGain = diff > kStep ? m_monitorGain + kStep : diff < -kStep ? m_monitorGain - kStep : target;
    }
    out[2 * i] *= m_monitorGain;
    out[2 * i + 1] *= m_monitorGain;
  }
}

bool CAudioEngine::IsOpen() const { return m_output && m_output->IsOpen(); }

std::uint64_t CAudioEngine::Play(std::unique_ptr<ISampleSource> source) {
  Collect();
  auto command = std::make_unique<Command>();
  command->source = std::move(source);
  command->sequence = ++m_sequence;
  m_hasSource = command->source != nullptr;
  // A command the callback has not picked up yet is simply superseded.
  std::unique_ptr<Command> unread(m_pending.exchange(command.release(), std::memory_order_acq_rel));
  return m_sequence;
}

void CAudioEngine::SetGain(float gain) {
  if (!(gain >= 0.0f)) gain = 0.0f;  // also catches NaN
  if (gain > 1.0f) gain = 1.0f;
  m_targetGain.store(gain, std::memory_order_relaxed);
}

bool CAudioEngine::IsPlaying() const {
  return m_hasSource && m_endedSequence.load(std::memory_order_acquire) < m_sequence;
}

std::uint64_t CAudioEngine::PlayedFrames() const {
  if (m_playedSequence.load(std::memory_order_acquire) != m_sequence) return 0;
  return m_playedFrames.load(std::memory_order_relaxed);
}

void CAudioEngine::Collect() {
  Command* command = nullptr;
  while (m_retired.Pop(command)) delete command;
}

CAudioEngine::StartMark CAudioEngine::LastStart() const {
  StartMark mark;
  mark.sequence = m_startSequence.load(std::memory_order_acquire);
  mark.callback = m_startCallback.load(std::memory_order_relaxed);
  mark.steadyNs = m_startNs.load(std::memory_order_relaxed);
  return mark;
}

void CAudioEngine::Retire(std::unique_ptr<Command> command) {
  if (!command) return;
  // The owner collects before every Play, and each Play retires at most two
  // commands, so the ring cannot fill while the owner is alive.
  Command* raw = command.release();
  if (!m_retired.Push(raw)) delete raw;
}

void CAudioEngine::ApplyGain(float* out, std::size_t frames) {
  const float target = m_targetGain.load(std::memory_order_relaxed);
  if (m_gain == target) {
    if (target != 1.0f)
      for (std::size_t i = 0; i < frames * 2; ++i) out[i] *= target;
    return;
  }
  // Linear ramp: a full-scale change takes kRampFrames, so no step is audible.
  constexpr float kStep = 1.0f / static_cast<float>(kRampFrames);
  for (std::size_t i = 0; i < frames; ++i) {
    const float diff = target - m_gain;
    m_gain = diff > kStep ? m_gain + kStep : diff < -kStep ? m_gain - kStep : target;
    out[2 * i] *= m_gain;
    out[2 * i + 1] *= m_gain;
  }
}

void CAudioEngine::Render(float* out, std::size_t frames) {
  const std::uint64_t callback = m_callbacks.fetch_add(1, std::memory_order_acq_rel) + 1;

  if (Command* raw = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
    std::unique_ptr<Command> command(raw);
    Retire(std::move(m_fading));
    if (m_current && m_current->source && !m_currentEnded) {
      m_fading = std::move(m_current);  // fade it out rather than cut it off mid-wave
      m_fadePos = 0;
    } else {
      Retire(std::move(m_current));
    }
    m_current = std::move(command);
    m_currentEnded = m_current->source == nullptr;
    m_currentStarted = false;
    m_currentFrames = 0;
    m_playedFrames.store(0, std::memory_order_relaxed);
    m_playedSequence.store(m_current->sequence, std::memory_order_release);
    if (m_currentEnded) m_endedSequence.store(m_current->sequence, std::memory_order_release);
    // Nothing was sounding: the new clip starts at the set level, not on a ramp.
    if (!m_fading) m_gain = m_targetGain.load(std::memory_order_relaxed);
  }

  std::size_t pos = 0;
  bool carries = false;  // whether this buffer holds any of a clip
  if (m_fading) {
    carries = true;
    const std::size_t want = std::min(frames, kFadeFrames - m_fadePos);
    const std::size_t got = m_fading->source->Read(out, want);
    ApplyGain(out, got);
    for (std::size_t i = 0; i < got; ++i) {
      const float weight = static_cast<float>(kFadeFrames - m_fadePos - i - 1) / static_cast<float>(kFadeFrames);
      out[2 * i] *= weight;
      out[2 * i + 1] *= weight;
    }
    const bool ended = got < want && m_fading->source->Ended();
    if (!ended) Silence(out + 2 * got, want - got);
    pos = ended ? got : want;
    m_fadePos += want;
    if (ended || m_fadePos >= kFadeFrames) Retire(std::move(m_fading));
  }

  if (pos < frames && m_current && !m_currentEnded) {
    const std::size_t want = frames - pos;
    const std::size_t got = m_current->source->Read(out + 2 * pos, want);
    ApplyGain(out + 2 * pos, got);
    carries = carries || got > 0;
    if (got > 0 && !m_currentStarted) {
      m_currentStarted = true;
      m_startCallback.store(callback, std::memory_order_relaxed);
      m_startNs.store(SteadyNs(), std::memory_order_relaxed);
      m_startSequence.store(m_current->sequence, std::memory_order_release);
    }
    m_currentFrames += got;
    m_playedFrames.store(m_currentFrames, std::memory_order_relaxed);
    if (got < want) {
      Silence(out + 2 * (pos + got), want - got);
      if (m_current->source->Ended()) {
        m_currentEnded = true;
        m_endedSequence.store(m_current->sequence, std::memory_order_release);
      }
    }
  } else if (pos < frames) {
    Silence(out + 2 * pos, frames - pos);
  }
  // With nothing sounding there is nothing to smooth: the next clip starts at the set level.
  if (!m_fading && (!m_current || m_currentEnded)) m_gain = m_targetGain.load(std::memory_order_relaxed);
  // Silence is not handed on: the monitor then empties its backlog while nothing plays,
  // and the next clip reaches it as soon as it reaches the main output. What does not fit
  // is dropped: the monitor is behind, and drops the rest itself.
  if (carries && m_tapOn.load(std::memory_order_acquire)) m_tap.Push(out, frames * 2);
}

}  // namespace qz4
