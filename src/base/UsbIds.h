#pragma once

#include <cstdint>

namespace qz4 {

// The sound card's own USB ids, used when "data.dat" does not name others.
inline constexpr std::uint16_t kDefaultVendorId = 0x1209;
inline constexpr std::uint16_t kDefaultProductId = 0x0001;

}  // namespace qz4
