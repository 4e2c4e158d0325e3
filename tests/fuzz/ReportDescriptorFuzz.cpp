// The card's HID report descriptor, as the kernel hands it over.
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/hid/ReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qz4::ReportLengths lengths;
  if (qz4::ParseReportLengths(data, size, lengths)) {
    // Report buffers are sized from these: never negative.
    if (lengths.input < 0 || lengths.output < 0) qz4::fuzz::Fail("negative report length");
  }
  return 0;
}
