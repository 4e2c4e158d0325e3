/*
 * Gives a test an empty folder of its own and turns text and bytes into files and back. PathOf
 * names files under the folder that SetUp makes and TearDown deletes; the free functions take full
 * paths and work without the fixture.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "base/Text.h"

namespace qz4 {

// A private folder per test, removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::temp_directory_path() /
            ("qz4-set-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    // A killed run can leave a folder that gets the same name once its process id is reused, so it
    // is cleared first.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

  std::filesystem::path m_dir;
};

// UTF-8 text (with "\n" line ends) as a Windows profile file: BOM FF FE, UTF-16LE, CRLF.
inline std::vector<std::uint8_t> WindowsFile(std::string_view text) {
  std::vector<std::uint8_t> out{0xFF, 0xFE};
  for (const char16_t c : qz4::ToUtf16(text)) {
    // "a\n" becomes FF FE 61 00 0D 00 0A 00; text that already has CRLF would end up with two
    // carriage returns.
    if (c == u'\n') out.insert(out.end(), {'\r', 0});
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// A failed assertion returns from this helper alone; the calling test goes on.
inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

inline void WriteText(const std::string& path, std::string_view text) {
  WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty, just like one of zero bytes.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace qz4
