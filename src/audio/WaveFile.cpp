#include "audio/WaveFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "base/Text.h"

namespace qz4 {

namespace {

// A new file is mapped this large up front so that writing needs no remapping.
constexpr std::uint32_t kNewFileMapping = 10 * 1024 * 1024;

std::string PathToUtf8(const char16_t* path) {
  std::size_t n = 0;
  while (path[n] != u'\0') ++n;
  return qz4::ToUtf8(std::u16string_view(path, n));
}

// Opens `file` read-write, creating it when missing, without ever blocking: a FIFO or
// a device is refused before it is opened (a FIFO would wait for its other end), or
// after, should one have been swapped in meanwhile. -1 (logged) on any failure.
int OpenRegularForWriting(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    QZ4_LOG("%s is not a regular file", file.c_str());
    return -1;
  }
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    QZ4_LOG("cannot open %s: %s", file.c_str(), std::strerror(errno));
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    QZ4_LOG("%s is not a regular file that can be written", file.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

CWaveFile::~CWaveFile() { Close(); }

bool CWaveFile::MapView(std::uint32_t length) {
  void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
  if (view == MAP_FAILED) {
    QZ4_LOG("mmap of %u bytes failed: %s", length, std::strerror(errno));
    return false;
  }
  m_view = static_cast<std::uint8_t*>(view);
  m_mappedSize = length;
  return true;
}

void CWaveFile::UnmapView() {
  m_data = nullptr;
  m_cursor = nullptr;
  if (m_view && munmap(m_view, m_mappedSize) != 0) QZ4_LOG("munmap failed: %s", std::strerror(errno));
  m_view = nullptr;
  m_mappedSize = 0;
}

bool CWaveFile::Open(const char16_t* path, WAVEFORMATEX* format) {
  if (m_view) return true;
  if (!path) return false;
  const std::string file = PathToUtf8(path);
  m_fd = OpenRegularForWriting(file);
  if (m_fd < 0) return false;
  if (const int rc = posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL); rc != 0)
    QZ4_LOG_DEBUG("posix_fadvise: %s", std::strerror(rc));

  struct stat st {};
  if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(UINT32_MAX)) {
    // Lengths in a WAV file are 32-bit: larger files are outside the design.
    QZ4_LOG("%s is not a regular file below 4 GiB", file.c_str());
    Close();
    return false;
  }
  const auto fileLength = static_cast<std::uint32_t>(st.st_size);
  m_lengthAtOpen = fileLength;
  if (fileLength == 0) {
    if (ftruncate(m_fd, kNewFileMapping) != 0) {
      QZ4_LOG("cannot size %s: %s", file.c_str(), std::strerror(errno));
      Close();
      return false;
    }
    m_grown = true;  // Close cuts it back: to what gets written, or to nothing
  }
  if (!MapView(fileLength ? fileLength : kNewFileMapping)) {
    Close();
    return false;
  }

  if (fileLength != 0) {
    if (ParseWave(fileLength, format)) return true;
    Close();
    return false;
  }
  if (!format) {
    Close();
    return false;
  }
  m_format = *format;
  WriteHeader();
  return true;
}

bool CWaveFile::ParseWave(std::uint32_t fileLength, WAVEFORMATEX* format) {
  // Our own decode files and the callers' files alike: a file cut short is refused
  // rather than read past its end.
  WaveLayout layout;
  if (!ParseWaveLayout(m_view, fileLength, WaveCut::Refuse, layout)) return false;
  m_format = layout.format;
  if (format) *format = m_format;
  m_data = m_view + layout.dataOffset;
  m_dataSize = layout.dataSize;
  m_headerSize = static_cast<std::uint32_t>(layout.dataOffset);  // inside a file below 4 GiB
  m_open = true;
  m_cursor = nullptr;
  return true;
}

void CWaveFile::WriteHeader() {
  const std::uint16_t channels = m_format.nChannels;
  const std::uint16_t bits = m_format.wBitsPerSample;
  m_format.wFormatTag = kWaveFormatPcm;
  m_format.nAvgBytesPerSec =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_format.nSamplesPerSec) * bits * channels / 8);
  m_format.nBlockAlign = static_cast<std::uint16_t>((bits / 8) * channels);
  m_format.cbSize = 0;
  WriteCanonicalWaveHeader(m_view, m_format, 0);
  m_open = true;
  m_wrote = true;
  m_dataSize = 0;
  m_headerSize = kCanonicalHeaderSize;
  m_data = m_view + kCanonicalHeaderSize;
  m_cursor = m_data;
}

void CWaveFile::PatchLengths(std::uint8_t* view) const {
  // The data chunk's length field sits right before the samples, wherever the
  // header ends (44 bytes, or 46 with an 18-byte format chunk).
  WriteLe32(view + 4, m_headerSize - 8 + m_dataSize);
  WriteLe32(view + m_headerSize - 4, m_dataSize);
}

void CWaveFile::Close() {
  // Lengths are patched and the file cut only where this object wrote: whatever
  // follows the data of a file it merely read (a "LIST" chunk) stays as it was.
  if (m_open && m_cursor && m_wrote) UpdateHeader();
  UnmapView();
  if (m_fd >= 0) {
    const off_t length = m_wrote ? static_cast<off_t>(m_headerSize) + m_dataSize : static_cast<off_t>(m_lengthAtOpen);
    if ((m_wrote || m_grown) && ftruncate(m_fd, length) != 0)
      QZ4_LOG("cannot cut the file to its length: %s", std::strerror(errno));
    if (close(m_fd) != 0) QZ4_LOG("close failed: %s", std::strerror(errno));
  }
  m_fd = -1;
  m_format = {};
  m_open = false;
  m_wrote = false;
  m_grown = false;
  m_lengthAtOpen = 0;
  m_dataSize = 0;
  m_headerSize = 0;
}

std::uint32_t CWaveFile::GetSampleCount() const {
  if (!m_data || m_format.nBlockAlign == 0) return 0;
  return m_dataSize / m_format.nBlockAlign;
}

std::uint32_t CWaveFile::Read(void* dest, std::uint32_t count) const {
  if (!m_data || m_dataSize == 0 || !dest || count == 0) return 0;
  const std::uint32_t n = count < m_dataSize ? count : m_dataSize;
  std::memcpy(dest, m_data, n);
  return n;
}

std::int64_t CWaveFile::Write(const void* src, std::uint32_t count) {
  if (!m_cursor || !src || count == 0) return -1;
  const std::uint64_t offset = static_cast<std::uint64_t>(m_cursor - m_view);
  if (offset + count > m_mappedSize) return -1;
  std::memcpy(m_cursor, src, count);
  m_cursor += count;
  m_dataSize += count;
  m_wrote = true;
  return count;
}

void CWaveFile::UpdateHeader() {
  if (!m_open || !m_cursor) return;
  PatchLengths(m_view);
  m_wrote = true;
  m_cursor = nullptr;
}

bool CWaveFile::Reserve(std::uint32_t count) {
  if (!m_open || !m_view) return false;
  if (count < static_cast<std::uint64_t>(m_headerSize) + m_dataSize) return false;
  const std::uint32_t oldSize = m_mappedSize;
  const bool wasWriting = m_cursor != nullptr;
  UnmapView();
  struct stat st {};
  bool sized = fstat(m_fd, &st) == 0;
  if (sized && st.st_size < count) {
    sized = ftruncate(m_fd, count) == 0;
    // Grown: Close cuts it back even if mapping it fails below.
    if (sized) m_grown = true;
  }
  if (!sized) QZ4_LOG("cannot grow the file to %u bytes: %s", count, std::strerror(errno));
  if (sized && MapView(count)) {
    m_data = m_view + m_headerSize;
    m_cursor = m_data + m_dataSize;
    return true;
  }
  // Put the old view back so the object stays usable.
  if (!MapView(oldSize)) {
    Close();
    return false;
  }
  m_data = m_view + m_headerSize;
  m_cursor = wasWriting ? m_data + m_dataSize : nullptr;
  return false;
}

bool CWaveFile::Trim() {
  if (!m_view || !m_open) return false;
  // The lengths must describe what is left, or the trimmed file would not read back.
  PatchLengths(m_view);
  m_wrote = true;
  m_grown = false;
  const std::uint32_t length = m_headerSize + m_dataSize;
  UnmapView();
  if (ftruncate(m_fd, length) != 0 || !MapView(length)) {
    QZ4_LOG("cannot trim the file to %u bytes: %s", length, std::strerror(errno));
    Close();
    return false;
  }
  m_data = m_view + m_headerSize;
  m_cursor = nullptr;
  return true;
}

bool CWaveFile::SaveAs(const char16_t* path) const {
  const std::uint32_t length = m_headerSize + m_dataSize;
  if (!m_view || !path || length == 0) return false;
  const std::string file = PathToUtf8(path);
  const int fd = OpenRegularForWriting(file);
  if (fd < 0) return false;
  struct stat target {
  }, self{};
  bool ok = fstat(fd, &target) == 0 && fstat(m_fd, &self) == 0;
  // Resizing our own file under the live view would pull pages out from under it.
  if (ok && target.st_dev == self.st_dev && target.st_ino == self.st_ino) {
    QZ4_LOG("%s is the open file itself", file.c_str());
    ok = false;
  }
  if (ok && ftruncate(fd, length) != 0) {
    QZ4_LOG("cannot size %s: %s", file.c_str(), std::strerror(errno));
    ok = false;
  }
  if (ok) {
    void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      QZ4_LOG("mmap of %s failed: %s", file.c_str(), std::strerror(errno));
      ok = false;
    } else {
      auto* out = static_cast<std::uint8_t*>(view);
      std::memcpy(out, m_view, length);
      // The copy ends after the data: its lengths must say so (a file being written
      // still has zeros there, a read one may count chunks that were not copied).
      PatchLengths(out);
      if (munmap(view, length) != 0) {
        QZ4_LOG("munmap failed: %s", std::strerror(errno));
        ok = false;
      }
    }
  }
  if (close(fd) != 0) {
    QZ4_LOG("close of %s failed: %s", file.c_str(), std::strerror(errno));
    ok = false;
  }
  return ok;
}

}  // namespace qz4
