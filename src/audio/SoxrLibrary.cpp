/*
 * Resolves the five libsoxr entry points into one table at the first request and hands that same
 * pointer, or the same null, to every caller after it.
 */
#include "audio/SoxrLibrary.h"

#include <memory>

#include "base/LoadedLibrary.h"
#include "base/Log.h"

namespace qz4 {

namespace {

const SoxrApi* LoadSoxr() {
  CLoadedLibrary lib("libsoxr.so.0", "libsoxr");
  if (!lib.IsOpen()) {
    QZ4_LOG("libsoxr cannot be loaded: no rate can be changed (%s)", lib.OpenError().c_str());
    return nullptr;
  }
  auto api = std::make_unique<SoxrApi>();
  const bool complete = lib.Take("soxr_io_spec", api->IoSpec) && lib.Take("soxr_quality_spec", api->QualitySpec) &&
                        lib.Take("soxr_create", api->Create) && lib.Take("soxr_process", api->Process) &&
                        lib.Take("soxr_delete", api->Delete);
  if (!complete) return nullptr;
  lib.Keep();
  return api.release();  // kept for the process, like the library
}

}  // namespace

const SoxrApi* Soxr() {
  // A function-local static is initialised once even when threads race here; the losers wait for
  // the result.
  static const SoxrApi* const api = LoadSoxr();
  return api;
}

}  // namespace qz4
