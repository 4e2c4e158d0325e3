#pragma once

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
class CDevicePresence {
 public:
  CDevicePresence();
  ~CDevicePresence();
  CDevicePresence(const CDevicePresence&) = delete;
  CDevicePresence& operator=(const CDevicePresence&) = delete;

  // Watches hidraw and, when `virtualCardsFolder` is not empty, that folder. False
  // when no source at all could be started.
  bool Start(const std::string& virtualCardsFolder);
  // Adds a source (for tests, or another backend). False when it cannot be watched.
  bool AddSource(std::unique_ptr<IPresenceSource> source);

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
