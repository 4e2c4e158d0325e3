#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "audio/player/SampleSource.h"
#include "audio/player/SpscRing.h"
#include "platform/audio/AudioOutput.h"

namespace qz4 {

// Plays one source at a time through an output device, from our own callback.
//
// The owner thread (the UI thread) hands sources over and takes finished ones back
// through lock-free slots; the callback never waits for it, never allocates and
// never frees. A new source replaces the old one at the next buffer, after a fade
// of about 2 ms; the gain follows volume changes along a ramp of 5 ms from silence
// to full level.
//
// A monitor output may play the same samples beside the main one: the main output's
// callback hands each buffer of a clip it rendered through a lock-free ring to the
// monitor's callback, which plays them at its own gain. Silence is not handed on, so the
// ring is empty when a clip starts and the monitor starts it within a buffer of the main
// output; one that falls far behind mid-clip drops the oldest samples down to one buffer.
// The monitor's failures never reach the main output.
class CAudioEngine final : public IAudioRenderer {
 public:
  static constexpr std::size_t kFadeFrames = 96;   // 2 ms at 48000 Hz
  static constexpr std::size_t kRampFrames = 240;  // full-scale gain change in 5 ms
  // How many device buffers the monitor may fall behind before it drops samples.
  static constexpr std::size_t kMonitorSlackBuffers = 8;

  CAudioEngine(std::unique_ptr<IAudioOutput> output, const AudioOutputFormat& format = {});
  ~CAudioEngine() override;
  CAudioEngine(const CAudioEngine&) = delete;
  CAudioEngine& operator=(const CAudioEngine&) = delete;

  // Owner thread. Opens the device unless it is open already; false when it cannot.
  bool EnsureOpen();
  bool IsOpen() const;
  // Owner thread. The device to play on (empty: the system default). An open device is
  // closed and the new one opened at once; what plays goes on there. True when open.
  bool SelectDevice(std::string_view name);
  int Rate() const { return m_format.rate; }

  // Owner thread. The monitor output (null: none); the old one is closed first. Not
  // opened here: EnsureMonitorOpen does it.
  void SetMonitorOutput(std::unique_ptr<IAudioOutput> output);
  // Owner thread. Opens the monitor unless it is open or there is none; false when
  // there is one and it cannot be opened (the main output plays on regardless).
  bool EnsureMonitorOpen();
  bool MonitorOpen() const;
  // The monitor's gain on top of the main output's; 0..1.
  void SetMonitorGain(float gain);

  // Owner thread. Replaces whatever plays by `source` (null: plays nothing, as a stop
  // does). Returns the play's sequence number.
  std::uint64_t Play(std::unique_ptr<ISampleSource> source);
  void Stop() { Play(nullptr); }
  // Target gain; reached smoothly during playback, at once when silent.
  void SetGain(float gain);

  // Owner thread. True while the last source given to Play still has sound to give.
  bool IsPlaying() const;
  // Frames of the last source that have gone to the device.
  std::uint64_t PlayedFrames() const;
  // Releases sources the callback has finished with. Play and Stop do it as well.
  void Collect();

  // When the source of Play number `sequence` first reached a buffer: the number of
  // that callback (counting from 1) and its start on the steady clock, in ns.
  struct StartMark {
    std::uint64_t sequence = 0;
    std::uint64_t callback = 0;
    std::int64_t steadyNs = 0;
  };
  StartMark LastStart() const;
  std::uint64_t CallbackCount() const { return m_callbacks.load(std::memory_order_acquire); }

  void Render(float* out, std::size_t frames) override;  // audio thread

 private:
  struct Command {
    std::unique_ptr<ISampleSource> source;
    std::uint64_t sequence = 0;
  };
  void Retire(std::unique_ptr<Command> command);       // audio thread
  void ApplyGain(float* out, std::size_t frames);      // audio thread
  void RenderMonitor(float* out, std::size_t frames);  // monitor's audio thread
  void CloseMonitor();

  struct MonitorRenderer final : IAudioRenderer {
    explicit MonitorRenderer(CAudioEngine& engine) : m_engine(engine) {}
    void Render(float* out, std::size_t frames) override { m_engine.RenderMonitor(out, frames); }
    CAudioEngine& m_engine;
  };

  std::unique_ptr<IAudioOutput> m_output;
  AudioOutputFormat m_format;

  // Owner thread -> audio thread: the newest command; an unread one is replaced.
  std::atomic<Command*> m_pending{nullptr};
  // Audio thread -> owner thread: commands whose source is finished with.
  CSpscRing<Command*> m_retired{16};
  std::atomic<float> m_targetGain{1.0f};

  // Owner thread only.
  std::uint64_t m_sequence = 0;
  bool m_hasSource = false;

  // Written by the audio thread, read by the owner.
  std::atomic<std::uint64_t> m_endedSequence{0};
  std::atomic<std::uint64_t> m_playedSequence{0};
  std::atomic<std::uint64_t> m_playedFrames{0};
  std::atomic<std::uint64_t> m_callbacks{0};
  std::atomic<std::uint64_t> m_startSequence{0};
  std::atomic<std::uint64_t> m_startCallback{0};
  std::atomic<std::int64_t> m_startNs{0};

  // The monitor: set and opened by the owner; the ring's producer is the main audio
  // thread (while m_tapOn), its consumer the monitor's audio thread.
  std::unique_ptr<IAudioOutput> m_monitor;
  MonitorRenderer m_monitorRenderer{*this};
  CSpscRing<float> m_tap{16384};  // about 170 ms of stereo frames
  std::atomic<bool> m_tapOn{false};
  std::atomic<float> m_monitorTarget{1.0f};
  float m_monitorGain = 1.0f;  // monitor's audio thread only

  // Audio thread only.
  std::unique_ptr<Command> m_current;
  std::unique_ptr<Command> m_fading;
  std::size_t m_fadePos = 0;
  float m_gain = 1.0f;
  bool m_currentEnded = false;
  bool m_currentStarted = false;
  std::uint64_t m_currentFrames = 0;
};

}  // namespace qz4
