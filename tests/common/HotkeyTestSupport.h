#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <string>

namespace qz4::test {

// One Qt application for the whole test program; the backends need its event loop.
inline QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "hotkey_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  App();
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Runs the event loop for `ms`, for checks that something does NOT happen.
inline void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

// A server process the suite starts and ends: it prints where to reach it as its first
// line (Xvfb's display number, dbus-daemon's address).
class ServerProcess {
 public:
  ~ServerProcess() { Stop(); }

  // Empty when the program is missing or says nothing in time.
  std::string Start(const QString& program, const QStringList& args) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return {};
    m_proc.setProgram(program);
    m_proc.setArguments(args);
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.setStandardErrorFile(QProcess::nullDevice());
    m_proc.start();
    if (!m_proc.waitForStarted(5000)) return {};
    QElapsedTimer clock;
    clock.start();
    while (!m_proc.canReadLine() && clock.elapsed() < 10000) m_proc.waitForReadyRead(200);
    if (!m_proc.canReadLine()) return {};
    return m_proc.readLine().trimmed().toStdString();
  }

  void Stop() {
    if (m_proc.state() == QProcess::NotRunning) return;
    m_proc.terminate();
    if (!m_proc.waitForFinished(5000)) {
      m_proc.kill();
      m_proc.waitForFinished(2000);
    }
  }

 private:
  QProcess m_proc;
};

}  // namespace qz4::test
