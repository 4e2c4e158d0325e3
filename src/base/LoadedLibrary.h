#pragma once

#include <dlfcn.h>

#include <string>

#include "base/Log.h"

namespace qz4 {

// A library opened with dlopen for a table of its functions, taken whole or not at all.
// RTLD_NODELETE: the library stays mapped for the process, so a kept table's pointers
// never dangle. The handle is let go on destruction unless the table is kept (Keep()); one
// left incomplete was never called into.
//
// Threads: one thread loads a table; the functions taken may then be called from any.
class CLoadedLibrary {
 public:
  // `file`: what dlopen is given; `label`: how log lines name the library.
  CLoadedLibrary(const char* file, const char* label)
      : m_label(label), m_handle(dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    if (m_handle == nullptr) {
      const char* why = dlerror();
      m_error = why != nullptr ? why : file;
    }
  }
  ~CLoadedLibrary() {
    if (m_handle != nullptr && !m_kept && dlclose(m_handle) != 0) QZ4_LOG_INFO("dlclose(%s) failed", m_label);
  }
  CLoadedLibrary(const CLoadedLibrary&) = delete;
  CLoadedLibrary& operator=(const CLoadedLibrary&) = delete;

  bool IsOpen() const { return m_handle != nullptr; }
  // Why dlopen failed.
  const std::string& OpenError() const { return m_error; }

  // Takes the function `name`, typed as the pointer it is stored in. False, with one log
  // line, when the library lacks it: a missing function must say which.
  template <typename Fn>
  bool Take(const char* name, Fn& fn) const {
    fn = m_handle != nullptr ? reinterpret_cast<Fn>(dlsym(m_handle, name)) : nullptr;
    if (fn == nullptr) QZ4_LOG("%s lacks %s", m_label, name);
    return fn != nullptr;
  }

  // The table taken is kept for the process: the library stays open with it.
  void Keep() { m_kept = true; }

 private:
  const char* m_label;
  void* m_handle;
  std::string m_error;
  bool m_kept = false;
};

}  // namespace qz4
