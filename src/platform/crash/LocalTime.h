#pragma once

// Local date and time without the C library's time zone code, which takes locks and
// reads files and so cannot run in a crashing process. The offsets from UTC are
// worked out once, ahead of time, for a window of dates; converting a moment then
// only looks them up.

#include <cstdint>
#include <ctime>

namespace qz4::crash {

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// Date and time of a count of seconds since 1970-01-01 00:00, taken as UTC.
CivilTime CivilFromSeconds(int64_t seconds);

class LocalTimeTable {
 public:
  // Records the local offset at `from` and every change of it within `days` days after,
  // to the second. Uses localtime_r, so it must run outside any signal handler.
  void Build(std::time_t from, int days);

  // Local time of `t` (async-signal-safe). Moments past the window keep its last offset.
  CivilTime Local(std::time_t t) const;

 private:
  static constexpr int kMaxChanges = 32;
  int64_t m_since[kMaxChanges] = {};  // the offset m_offset[i] holds from m_since[i] on
  int32_t m_offset[kMaxChanges] = {};
  int m_count = 0;
};

}  // namespace qz4::crash
