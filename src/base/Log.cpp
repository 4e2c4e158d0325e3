/*
 * Formats each log line and writes it to stderr and an optional file, both held in one
 * process-wide sink. The sink's lock is taken twice per line, for the level test and for the
 * output, and is free while the text is built. Lines from several threads therefore come out
 * whole, in the order they reach the second lock.
 */
#include "Log.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace qz4::log {
namespace {

struct Sink {
  std::mutex lock;
  std::FILE* file = nullptr;
  Level minimum = Level::Info;
  bool toStderr = true;
};

Sink& TheSink() {
  static Sink sink;  // process-wide by nature: stderr and one log file
  return sink;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void Write(const char* tag, Level level, const char* function, const char* file, int line, const char* format, ...) {
  Sink& sink = TheSink();
  {
    std::lock_guard guard(sink.lock);
    if (level < sink.minimum) return;
  }
  char message[10240];
  va_list args;
  va_start(args, format);
  // Always terminates the text, so at most 10239 characters of the message remain.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  // The message is cut to its buffer; the line around it may run a little longer.
  std::string out;
  out.reserve(std::strlen(message) + 128);
  out += tag;
  out += ' ';
  out += std::to_string(static_cast<int>(level));
  out += ' ';
  out += message;
  out += ' ';
  out += function;
  out += ' ';
  out += BaseName(file);
  out += ':';
  out += std::to_string(line);
  out += '\n';

  std::lock_guard guard(sink.lock);
  if (sink.toStderr) std::fputs(out.c_str(), stderr);
  if (sink.file) {
    std::fputs(out.c_str(), sink.file);
    // Flushed per line so that a later crash does not lose lines still in the stdio buffer.
    std::fflush(sink.file);
  }
}

bool SetLogFile(const std::string& path) {
  Sink& sink = TheSink();
  std::lock_guard guard(sink.lock);
  if (sink.file) {
    std::fclose(sink.file);
    sink.file = nullptr;
  }
  if (path.empty()) return true;
  // "a" keeps earlier lines; "e" closes the descriptor on exec, so a started program does not
  // inherit it.
  sink.file = std::fopen(path.c_str(), "ae");
  return sink.file != nullptr;
}

void SetStderrEnabled(bool enabled) {
  Sink& sink = TheSink();
  std::lock_guard guard(sink.lock);
  sink.toStderr = enabled;
}

}  // namespace qz4::log
