#pragma once

#include <cstdarg>
#include <string>

// Diagnostic log. Every failure worth a line goes through QZ4_LOG; nothing
// logged ever reaches the user. Lines go to stderr and, once a file has been
// opened with SetLogFile, to that file as well.
namespace qz4::log {

enum class Level { Verbose = 1, Debug = 2, Info = 3, Error = 4, Fatal = 5 };

// Thread-safe. Formats "tag level message function file:line" into a bounded
// buffer (10240 bytes, longer messages are cut) and writes it out.
void Write(const char* tag, Level level, const char* function, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// Appends to `path` from now on. An empty path closes the file. Returns false when it
// cannot be opened; logging to stderr goes on regardless.
bool SetLogFile(const std::string& path);

// Silences stderr (for tests that provoke errors on purpose); the file still gets lines.
void SetStderrEnabled(bool enabled);

}  // namespace qz4::log

// The tag "soui" and level 4 (Error) are what every failure in the program uses.
// QZ4_LOG_INFO is for what is worth knowing but went as planned; QZ4_LOG_DEBUG for detail
// that only helps while tracing (dropped by default).
#define QZ4_LOG(fmt, ...) \
  ::qz4::log::Write("soui", ::qz4::log::Level::Error, __func__, __FILE__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define QZ4_LOG_LEVEL(level, fmt, ...) \
  ::qz4::log::Write("soui", level, __func__, __FILE__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define QZ4_LOG_INFO(fmt, ...) QZ4_LOG_LEVEL(::qz4::log::Level::Info, fmt __VA_OPT__(, ) __VA_ARGS__)
#define QZ4_LOG_DEBUG(fmt, ...) QZ4_LOG_LEVEL(::qz4::log::Level::Debug, fmt __VA_OPT__(, ) __VA_ARGS__)
