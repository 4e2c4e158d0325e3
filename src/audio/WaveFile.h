#pragma once

#include <cstdint>

#include "audio/WaveFormat.h"

namespace qz4 {

// An uncompressed RIFF/WAVE file seen through a read/write memory mapping.
//
// Reading never copies: GetData() points into the mapped file. A new file (an empty or
// missing path opened with a format) gets a canonical 44-byte header and a 10 MiB mapping
// up front, so Write() needs no remapping until that much is written; Reserve() goes past
// it. Close() patches the header lengths of a file this object wrote into and cuts it to
// header + data; a file it only grew gets its old length back, and a file it only read
// (or reserved without writing) keeps every byte, chunks after the data included.
//
// Used by one thread at a time. Failures are reported by results only.
class CWaveFile {
 public:
  CWaveFile() = default;
  virtual ~CWaveFile();
  CWaveFile(const CWaveFile&) = delete;
  CWaveFile& operator=(const CWaveFile&) = delete;

  // Opens (creating it empty if missing) and maps `path`. A non-empty file must be a
  // PCM WAV file (1 or 2 channels, 8/16/32 bits); its format is copied to `format` when
  // given. An empty file becomes a new WAV file in `format`; without a format it fails
  // (and stays behind, empty). True at once, changing nothing, when already open.
  bool Open(const char16_t* path, WAVEFORMATEX* format);
  void Close();

  std::uint32_t GetDataSize() const { return m_dataSize; }
  // Data size / block align; 0 without data or with a block align of 0.
  std::uint32_t GetSampleCount() const;
  // Header size + data size.
  std::uint32_t GetFileLength() const { return m_headerSize + m_dataSize; }
  const std::uint8_t* GetData() const { return m_data; }
  std::uint32_t GetHeaderSize() const { return m_headerSize; }
  const WAVEFORMATEX& GetFormat() const { return m_format; }
  bool IsOpen() const { return m_open; }
  bool IsWriting() const { return m_cursor != nullptr; }

  // Copies min(count, data size) bytes from the start of the data; 0 without data,
  // destination or count.
  std::uint32_t Read(void* dest, std::uint32_t count) const;
  // Appends at the write cursor. Returns count, or -1 when not writing, for a null
  // source or zero count, or when the bytes would pass the end of the mapping.
  std::int64_t Write(const void* src, std::uint32_t count);
  // Patches the RIFF and data lengths of a file being written and ends writing.
  void UpdateHeader();
  // Remaps the open file at exactly `count` bytes (growing it when it is shorter) and
  // continues writing after the data, over whatever follows it. False when count <
  // header + data or on any system failure.
  bool Reserve(std::uint32_t count);
  // Cuts the file to header + data and remaps it; ends writing (patching the header
  // first when the file was being written).
  bool Trim();
  // Writes header + data, exactly, to `path` (created or replaced in place), with the
  // copy's RIFF and data lengths set to what it holds.
  bool SaveAs(const char16_t* path) const;

 private:
  bool ParseWave(std::uint32_t fileLength, WAVEFORMATEX* format);
  void WriteHeader();
  bool MapView(std::uint32_t length);
  void UnmapView();
  void PatchLengths(std::uint8_t* view) const;

  int m_fd = -1;
  std::uint8_t* m_view = nullptr;
  std::uint8_t* m_data = nullptr;
  std::uint8_t* m_cursor = nullptr;  // null when only reading
  WAVEFORMATEX m_format{};
  std::uint32_t m_mappedSize = 0;
  bool m_open = false;
  std::uint32_t m_dataSize = 0;
  std::uint32_t m_headerSize = 0;
  // What Close does to the file's length: cut it to header + data when this object
  // wrote a header or samples, or put back the length it had when it was only grown.
  bool m_wrote = false;
  bool m_grown = false;
  std::uint32_t m_lengthAtOpen = 0;
};

}  // namespace qz4
