#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz4 {

// One source of "card arrived (path)" and "card removed (path)". Paths are the
// interface paths that the HID seam enumerates, so they can be matched against the
// connected card's path and parsed for their ids.
struct PresenceEvent {
  enum class Kind { Arrived, Removed };
  Kind kind;
  std::string path;
  // The ids carried by the path; both 0 when it carries none (a device whose
  // ids could not be learnt, which then matches no card).
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
};

class IPresenceSource {
 public:
  virtual ~IPresenceSource() = default;
  // Readable when events are waiting.
  virtual int Fd() const = 0;
  // Appends what has happened since the last call, without blocking.
  virtual void ReadEvents(std::vector<PresenceEvent>& events) = 0;
};

// Real cards through a libudev monitor of the hidraw subsystem. Null when udev
// cannot be reached.
std::unique_ptr<IPresenceSource> MakeUdevPresence();
// Virtual cards through inotify on their folder (created if missing). Null on failure.
std::unique_ptr<IPresenceSource> MakeVirtualCardPresence(const std::string& folder);

// Every source of the build behind one descriptor, so that the caller (an event
// loop of the UI, or a test) watches a single fd and reads events on its own thread.
// The fd stays the same for the object's life, across Start and Stop, so a
// notifier set up on it once keeps working.
//
// Threads: not shared; every call comes from the owner's thread.
class CDevicePresence {
 public:
  CDevicePresence();
  ~CDevicePresence();
  CDevicePresence(const CDevicePresence&) = delete;
  CDevicePresence& operator=(const CDevicePresence&) = delete;

  // Watches hidraw and, when `virtualCardsFolder` is not empty, that folder,
  // replacing any watch started before, so nothing is reported twice. False when
  // no source at all could be started.
  bool Start(const std::string& virtualCardsFolder);
  // Ends the watch: no events until the next Start or AddSource. Safe when stopped.
  void Stop();
  // Adds a source (for tests, or another backend). False when it cannot be watched.
  bool AddSource(std::unique_ptr<IPresenceSource> source);
  bool IsWatching() const { return !m_sources.empty(); }

  int Fd() const { return m_epollFd; }
  // Waits up to `timeoutMs` (-1: no limit) for events and returns those waiting.
  std::vector<PresenceEvent> Wait(int timeoutMs);
  // The events waiting now.
  std::vector<PresenceEvent> ReadEvents() { return Wait(0); }

 private:
  int m_epollFd = -1;
  std::vector<std::unique_ptr<IPresenceSource>> m_sources;
};

}  // namespace qz4
