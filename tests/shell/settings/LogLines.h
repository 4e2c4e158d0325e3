#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/Log.h"

// Collects the diagnostic log in `path` instead of stderr while it lives.
class LogLines {
 public:
  explicit LogLines(std::string path) : m_path(std::move(path)) {
    std::filesystem::remove(m_path);
    qz4::log::SetStderrEnabled(false);
    qz4::log::SetLogFile(m_path);
  }
  ~LogLines() {
    qz4::log::SetLogFile("");
    qz4::log::SetStderrEnabled(true);
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::string Text() const {
    std::ifstream f(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }

 private:
  std::string m_path;
};
