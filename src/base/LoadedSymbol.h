#pragma once

#include <dlfcn.h>

#include "base/Log.h"

namespace qz4 {

// Takes the function `name` from a library loaded with dlopen, typed as the pointer it is
// stored in. False, with one log line naming `library`, when the library lacks it: a table
// of functions is taken whole or not at all, and a missing one must say which.
template <typename Fn>
bool TakeSymbol(void* handle, const char* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (fn == nullptr) QZ4_LOG("%s lacks %s", library, name);
  return fn != nullptr;
}

}  // namespace qz4
