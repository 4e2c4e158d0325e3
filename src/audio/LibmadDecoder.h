#pragma once

#include <atomic>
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

// Status of one decode run, posted by the worker as its last act.
class EventDecoderFinsh : public CNotifyEvent {
 public:
  static constexpr int EventID = 10030000;
  static constexpr const char* kClassName = "on_event_decoder_staus";

  explicit EventDecoderFinsh(const void* sender) : CNotifyEvent(EventID, kClassName, sender) {}

  // The temporary WAV file (UTF-16 path); set only when success is 1. The event owns
  // this copy, so it stays valid however long the event waits in the queue.
  std::u16string wavPath;
  int success = 0;    // 1: a WAV file was made; 0: nothing could be decoded
  int truncated = 0;  // 1: decoding stopped at the duration limit (only with success)
};

// Decodes an MP3 file with libmad on a worker thread of its own (below normal priority)
// into a temporary 16-bit PCM WAV file at the MP3's own rate and channel count. Decoding
// stops at the first frame that brings the decoded duration to the limit, so the output
// holds the limit plus at most one frame. PCM goes to disk frame by frame, so memory does
// not grow with the length of the sound beyond the MP3 held in memory.
//
// The output is the sound alone: decoding starts at the first audio frame (past ID3v2
// tags and a Xing/Info frame), and with a LAME tag the encoder's delay and padding are
// cut, so the WAV file starts at the sound's first sample and the limit counts sound.
// The first frame's channel count and rate hold for the whole file; later frames that
// differ are converted to them.
//
// Temporary files are made in qz4::TempFolder() with the prefix "VyW", mode 0600. The
// receiver deletes the WAV file after reading it; the raw PCM file is the decoder's own.
//
// Threads: StartDecode, Cleanup and destruction belong to one thread (the window thread).
// A running worker is never left behind: StartDecode, Cleanup and the destructor ask it
// to stop and wait for it. A run stopped that way posts no event and leaves no files.
class CLibmadDecoder {
 public:
  static constexpr std::uint32_t kScratchBytes = 384000;
  static constexpr const char* kTempPrefix = "VyW";

  // Status events go to `notify`, which must outlive the decoder.
  explicit CLibmadDecoder(CNotifyQueue& notify);
  virtual ~CLibmadDecoder();
  CLibmadDecoder(const CLibmadDecoder&) = delete;
  CLibmadDecoder& operator=(const CLibmadDecoder&) = delete;

  // Starts a run that posts exactly one EventDecoderFinsh with `owner` as its sender.
  // False, with no worker and no event, when the raw PCM file cannot be made (or the
  // scratch buffer or the thread cannot be had).
  bool StartDecode(const void* owner, int durationLimit, std::u16string_view sourcePath);
  // Stops and waits for a running worker, releases the buffers and deletes the raw PCM
  // file. The WAV file is left for the receiver.
  void Cleanup();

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
  // Samples per channel of sound written, at the output's rate.
  std::uint32_t GetTotalSamples() const { return m_totalSamples; }
  bool IsTruncated() const { return m_truncated; }
  const WAVEFORMATEX& GetPcmFormat() const { return m_format; }
  bool IsRunning() const { return m_worker.joinable(); }

 private:
  static mad_flow OnInput(void* data, mad_stream* stream);
  static mad_flow OnFilter(void* data, const mad_stream* stream, mad_frame* frame);
  static mad_flow OnOutput(void* data, const mad_header* header, mad_pcm* pcm);
  static mad_flow OnError(void* data, mad_stream* stream, mad_frame* frame);

  void DecodeProc(bool lowerPriority);
  void ReadSource();
  bool FlushPcm();
  void AppendPcm(const std::vector<std::uint8_t>& bytes);
  bool WriteWaveFile();
  void StopWorker();
  void RemoveRawFile();

  CNotifyQueue& m_notify;
  const void* m_owner = nullptr;
  std::u16string m_sourcePath;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  std::unique_ptr<std::uint8_t[]> m_scratch;
  std::uint32_t m_scratchFill = 0;          // converted PCM not yet on disk
  std::unique_ptr<std::uint8_t[]> m_input;  // the MP3, followed by MAD_BUFFER_GUARD zero bytes
  std::uint32_t m_inputStart = 0;           // the first audio frame
  std::uint32_t m_inputLeft = 0;
  Mp3Info m_info;                // from the header scan: where the sound lies
  std::uint64_t m_position = 0;  // decoded samples per channel so far, trimmed or not
  CFrameLayout m_layout;
  WAVEFORMATEX m_format{};
  std::string m_rawPath;  // UTF-8
  int m_rawFd = -1;
  std::uint64_t m_rawBytes = 0;  // PCM on disk, behind room for the WAV header
  std::string m_wavPath;         // UTF-8
  std::uint32_t m_totalSamples = 0;
  int m_durationLimit = 0;
  float m_gain = 1.0f;
  bool m_truncated = false;
  bool m_lowerPriority = true;
};

}  // namespace qz4
