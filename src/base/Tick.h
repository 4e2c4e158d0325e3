#pragma once

#include <cstdint>

namespace qz4 {

// Milliseconds of a monotonic clock, wrapping at 2^32 like the Windows tick
// count; elapsed times are computed in unsigned 32-bit arithmetic.
std::uint32_t TickCount();

}  // namespace qz4
