#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <mad.h>

#include "audio/LibmadDecoderLayout.h"
#include "audio/WaveFormat.h"
#include "audio/player/Mp3Scan.h"
#include "base/NotifyQueue.h"

namespace qz4 {

// Decoded sound held in memory: 16-bit little-endian PCM, interleaved, in `format`.
struct DecodedSound {
  WAVEFORMATEX format{};
  std::vector<std::uint8_t> pcm;
};

// Status of one decode run, posted by the worker as its last act.
class EventDecoderFinsh : public CNotifyEvent {
 public:
  static constexpr int EventID = 10030000;
  static constexpr const char* kClassName = "on_event_decoder_staus";

  explicit EventDecoderFinsh(const void* sender) : CNotifyEvent(EventID, kClassName, sender) {}

  // The decoded sound; set only when success is 1. Shared, not copied: it stays valid
  // however long the event waits in the queue, and as long as a receiver holds it.
  std::shared_ptr<const DecodedSound> sound;
  int success = 0;     // 1: the run decoded (the sound may still be empty after a libmad error)
  int truncated = 0;   // 1: decoding stopped at the duration limit (only with success)
  int sourceLost = 0;  // 1: there is no source file to open (only without success)
};

// Decodes an MP3 file with libmad on a worker thread of its own (below normal priority)
// into 16-bit PCM in memory at the MP3's own rate and channel count. Decoding stops at
// the first frame that brings the decoded duration to the limit, so the output holds the
// limit plus at most one frame. The file is read in small blocks as libmad asks for them
// and reading stops with decoding: memory and bytes read follow the limit, not the size
// of the file.
//
// The output is the sound alone: decoding starts at the first audio frame (past ID3v2
// tags and a Xing/Info frame), and with a LAME tag the encoder's delay and padding are
// cut, so the PCM starts at the sound's first sample and the limit counts sound.
// The first frame's channel count and rate hold for the whole file; later frames that
// differ are converted to them.
//
// Threads: StartDecode, Cleanup and destruction belong to one thread (the window thread).
// A running worker is never left behind: StartDecode, Cleanup and the destructor ask it
// to stop and wait for it. A run stopped that way posts no event. While a run goes on the
// worker alone uses the members below; the window thread reads the results only after
// the run's event has arrived (or after Cleanup). FramesDecoded may be read at any time.
class CLibmadDecoder {
 public:
  // Bytes handed to libmad at a time; a frame is at most a few kilobytes.
  static constexpr std::size_t kInputBytes = 64 * 1024;

  // Status events go to `notify`, which must outlive the decoder.
  explicit CLibmadDecoder(CNotifyQueue& notify);
  virtual ~CLibmadDecoder();
  CLibmadDecoder(const CLibmadDecoder&) = delete;
  CLibmadDecoder& operator=(const CLibmadDecoder&) = delete;

  // Starts a run that posts exactly one EventDecoderFinsh with `owner` as its sender.
  // False, with no worker and no event, when the worker cannot be started.
  bool StartDecode(const void* owner, int durationLimit, std::u16string_view sourcePath);
  // Stops and waits for a running worker and releases its buffers.
  void Cleanup();

  // True when `path` names no file at all, as the player judges a custom effect's file
  // lost: an empty path, one with a zero inside (it would name another file once handed
  // to the system), or one where nothing can be looked at. Never opens it.
  static bool IsSourceGone(std::u16string_view path);

  // Converts libmad samples to 16-bit little-endian PCM, interleaved when `ch1` is given:
  // round to the nearest 16-bit step, clip, scale by `gain` (truncating). Returns the
  // bytes written to `out` (count x 2 per channel).
  static std::uint32_t ConvertPcm(std::uint8_t* out, const mad_fixed_t* ch0, const mad_fixed_t* ch1, unsigned count,
                                  float gain);

  // The worker runs below normal priority so that a window stays responsive. A caller with
  // nothing else to do (a command-line tool waiting for the result) may turn that off; it
  // takes effect from the next StartDecode.
  void SetLowerPriority(bool lower) { m_lowerPriority = lower; }

  // Results of the last run; read them only after its event has arrived (or after Cleanup).
  // Samples per channel of sound decoded, at the output's rate.
  std::uint32_t GetTotalSamples() const { return m_totalSamples; }
  bool IsTruncated() const { return m_truncated; }
  const WAVEFORMATEX& GetPcmFormat() const { return m_format; }
  // Bytes of the source file read by the last run.
  std::uint64_t GetBytesRead() const { return m_bytesRead; }
  bool IsRunning() const { return m_worker.joinable(); }
  // MPEG frames the running (or last) run has decoded so far; any thread.
  std::uint32_t FramesDecoded() const { return m_framesDecoded.load(std::memory_order_relaxed); }

 private:
  static mad_flow OnInput(void* data, mad_stream* stream);
  static mad_flow OnFilter(void* data, const mad_stream* stream, mad_frame* frame);
  static mad_flow OnOutput(void* data, const mad_header* header, mad_pcm* pcm);
  static mad_flow OnError(void* data, mad_stream* stream, mad_frame* frame);

  void DecodeProc(bool lowerPriority);
  // Opens the source and finds where its audio starts. False when it cannot be opened.
  bool OpenSource();
  void CloseSource();
  void ReserveOutput(unsigned channels, unsigned rate);
  void StopWorker();

  CNotifyQueue& m_notify;
  const void* m_owner = nullptr;
  std::u16string m_sourcePath;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint32_t> m_framesDecoded{0};
  int m_sourceFd = -1;
  bool m_sourceLost = false;
  std::unique_ptr<std::uint8_t[]> m_input;  // kInputBytes, then room for MAD_BUFFER_GUARD zero bytes
  std::uint64_t m_readAt = 0;               // file offset of the next read
  std::uint64_t m_bytesRead = 0;
  bool m_inputEnd = false;       // the last bytes and the guard have been handed to libmad
  Mp3Info m_info;                // from the header scan: where the sound lies
  std::uint64_t m_position = 0;  // decoded samples per channel so far, trimmed or not
  CFrameLayout m_layout;
  std::shared_ptr<DecodedSound> m_sound;  // the run's output, handed to its event
  WAVEFORMATEX m_format{};
  std::uint32_t m_totalSamples = 0;
  int m_durationLimit = 0;
  float m_gain = 1.0f;
  bool m_truncated = false;
  bool m_lowerPriority = true;
};

}  // namespace qz4
