#pragma once

#include <soxr.h>

namespace qz4 {

// The libsoxr functions the program uses, taken from the library the first time a rate
// must change rather than linked: most sessions play and load clips at the card's own
// rate, and the library (with the OpenMP runtime it brings) would otherwise sit in every
// start.
//
// Threads: Soxr() may be called from any thread; the table is loaded once and never
// changed or unloaded.
struct SoxrApi {
  decltype(&::soxr_io_spec) IoSpec = nullptr;
  decltype(&::soxr_quality_spec) QualitySpec = nullptr;
  decltype(&::soxr_create) Create = nullptr;
  decltype(&::soxr_process) Process = nullptr;
  decltype(&::soxr_delete) Delete = nullptr;
};

// Null, with one log line, when libsoxr cannot be loaded or lacks a function; then on
// every later call too.
const SoxrApi* Soxr();

}  // namespace qz4
