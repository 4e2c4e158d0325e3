#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz4 {

// A read-only file descriptor that closes itself. Reads are positional, so the
// feeder thread and the opener never share a file offset.
class CFileHandle {
 public:
  CFileHandle() = default;
  ~CFileHandle();
  CFileHandle(CFileHandle&& other) noexcept;
  CFileHandle& operator=(CFileHandle&& other) noexcept;
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  // False when `path` cannot be opened for reading or is not a regular file.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  std::uint64_t Size() const { return m_size; }

  // Reads up to `count` bytes at `offset`, retrying short reads; returns the bytes
  // read (fewer at the end of the file), or -1 on an error.
  long long ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;

 private:
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

}  // namespace qz4
