/*
 * Gives device tests a scratch folder, a log redirected into it, a polling wait and a started
 * simulated card. LogCapture keeps only a path inside the TempFolder, so declare the folder first:
 * it is then destroyed last, after logging has left the file.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "CardSim.h"
#include "base/Log.h"

namespace qz4 {

// A private folder under /tmp (short, as socket paths must be), removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/qz4dev-XXXXXX";
    // mkdtemp fills in the X's in place, hence a writable array; on failure m_path stays empty and
    // the destructor removes nothing.
    if (mkdtemp(pattern) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }
  std::string Sub(const std::string& name) const {
    const std::string p = m_path + "/" + name;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string m_path;
};

// Collects the diagnostic log in a file while a test provokes errors.
class LogCapture {
 public:
  explicit LogCapture(const TempFolder& folder) : m_file(folder.Path() + "/log.txt") {
    std::remove(m_file.c_str());  // each capture starts empty
    qz4::log::SetStderrEnabled(false);
    qz4::log::SetLogFile(m_file);
  }
  ~LogCapture() {
    qz4::log::SetLogFile("");
    qz4::log::SetStderrEnabled(true);
  }
  std::string Text() const {
    // Reopened on each call, so polling sees lines added since the last one.
    std::ifstream in(m_file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Has(const std::string& message) const { return Text().find(message) != std::string::npos; }
  std::size_t Count(const std::string& message) const {
    const std::string t = Text();
    std::size_t n = 0;
    // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
    for (std::size_t at = t.find(message); at != std::string::npos; at = t.find(message, at + 1)) ++n;
    return n;
  }

 private:
  std::string m_file;
};

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so even a zero timeout checks it once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// An in-process virtual card in `folder`.
inline std::unique_ptr<CCardSim> StartCard(const std::string& folder, CardSimOptions options = {}) {
  options.folder = folder;
  options.keepFrames = true;
  auto card = std::make_unique<CCardSim>(options);
  std::string error;
  // EXPECT, since ASSERT cannot be used in a function returning a value; the card is returned even
  // if Start fails.
  EXPECT_TRUE(card->Start(error)) << error;
  return card;
}

}  // namespace qz4
