#include "audio/SoxrLibrary.h"

#include <dlfcn.h>

#include <memory>

#include "base/LoadedSymbol.h"
#include "base/Log.h"

namespace qz4 {

namespace {

const SoxrApi* LoadSoxr() {
  void* handle = dlopen("libsoxr.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    QZ4_LOG("libsoxr cannot be loaded: no rate can be changed (%s)", dlerror());
    return nullptr;
  }
  auto api = std::make_unique<SoxrApi>();
  const bool complete = TakeSymbol(handle, "libsoxr", "soxr_io_spec", api->IoSpec) &&
                        TakeSymbol(handle, "libsoxr", "soxr_quality_spec", api->QualitySpec) &&
                        TakeSymbol(handle, "libsoxr", "soxr_create", api->Create) &&
                        TakeSymbol(handle, "libsoxr", "soxr_process", api->Process) &&
                        TakeSymbol(handle, "libsoxr", "soxr_delete", api->Delete);
  return complete ? api.release() : nullptr;  // kept for the process, like the library
}

}  // namespace

const SoxrApi* Soxr() {
  static const SoxrApi* const api = LoadSoxr();
  return api;
}

}  // namespace qz4
