#pragma once

#include <functional>
#include <memory>

#include <QSocketNotifier>

namespace qz4 {

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) end the program the
// way its Exit command does, so the settings are written and the sound device is let go.
// The handler only writes a byte to a pipe; `onQuit` runs later from the event loop.
// One per program, made and destroyed on the UI thread.
class CQuitSignals {
 public:
  CQuitSignals() = default;
  ~CQuitSignals();
  CQuitSignals(const CQuitSignals&) = delete;
  CQuitSignals& operator=(const CQuitSignals&) = delete;

  // False when the pipe or the handlers cannot be set up (the signals then keep their
  // default action).
  bool Install(std::function<void()> onQuit);
  bool Requested() const { return m_requested; }

 private:
  int m_readFd = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
  std::function<void()> m_onQuit;
  bool m_requested = false;
};

}  // namespace qz4
