#include "platform/crash/LocalTime.h"

namespace qz4::crash {
namespace {

int32_t OffsetAt(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

CivilTime CivilFromSeconds(int64_t seconds) {
  // Days to a proleptic Gregorian date by 400-year eras, which stays exact for any
  // day count and needs no tables.
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t secs = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilTime{static_cast<int>(y),
                   static_cast<int>(m),
                   static_cast<int>(d),
                   static_cast<int>(secs / 3600),
                   static_cast<int>(secs / 60 % 60),
                   static_cast<int>(secs % 60)};
}

void LocalTimeTable::Build(std::time_t from, int days) {
  m_count = 0;
  m_since[0] = from;
  m_offset[0] = OffsetAt(from);
  m_count = 1;
  // Zones change their offset at most a few times a year, and never twice within a
  // day, so sampling daily and then halving finds every change to the second.
  std::time_t lo = from;
  for (int i = 1; i <= days && m_count < kMaxChanges; ++i) {
    const std::time_t hi = from + static_cast<std::time_t>(i) * 86400;
    const int32_t after = OffsetAt(hi);
    if (after != m_offset[m_count - 1]) {
      std::time_t a = lo, b = hi;  // offset differs at b, not at a
      while (b - a > 1) {
        const std::time_t mid = a + (b - a) / 2;
        (OffsetAt(mid) == after ? b : a) = mid;
      }
      m_since[m_count] = b;
      m_offset[m_count] = after;
      ++m_count;
    }
    lo = hi;
  }
}

CivilTime LocalTimeTable::Local(std::time_t t) const {
  int32_t offset = m_count > 0 ? m_offset[0] : 0;
  for (int i = 1; i < m_count && m_since[i] <= t; ++i) offset = m_offset[i];
  return CivilFromSeconds(static_cast<int64_t>(t) + offset);
}

}  // namespace qz4::crash
