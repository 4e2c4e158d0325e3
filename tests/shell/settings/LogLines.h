/*
 * Sends the log to a file for the lifetime of one object, so that a test can search what was
 * logged. The old file is removed first, so earlier runs leave no lines to find.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/Log.h"

namespace qz4::test {

// Collects the diagnostic log in `path` instead of stderr while it lives.
class LogLines {
 public:
  explicit LogLines(std::string path) : m_path(std::move(path)) {
    std::filesystem::remove(m_path);
    log::SetStderrEnabled(false);
    log::SetLogFile(m_path);
  }
  ~LogLines() {
    log::SetLogFile("");
    log::SetStderrEnabled(true);
  }
  // A copy's destructor would switch the log back while the original still collects.
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // Reads the file anew on each call, so later lines are found too.
  std::string Text() const {
    std::ifstream f(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }

 private:
  std::string m_path;
};

}  // namespace qz4::test
