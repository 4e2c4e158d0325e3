#pragma once

#include <cstddef>
#include <cstdint>

namespace qz4 {

// What the transport needs from a HID report descriptor: the byte length of the
// longest input and output report, report id byte included (as the report
// buffers are sized), and whether the device numbers its reports.
struct ReportLengths {
  int input = 0;
  int output = 0;
  bool numbered = false;
};

// Sums Report Size x Report Count of the Input and Output main items per report
// id. False for a malformed descriptor (truncated item, Pop without Push, too deep
// a Push stack).
bool ParseReportLengths(const std::uint8_t* descriptor, std::size_t size, ReportLengths& lengths);

}  // namespace qz4
