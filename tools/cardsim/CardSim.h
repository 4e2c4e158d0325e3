#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qz4 {

// The virtual sound card: answers the card's commands over a SOCK_SEQPACKET
// socket, assembles downloads into keys A, B and C, and misbehaves on request.
//
// Wire: on each connection the card first sends its HID report descriptor as one
// message; afterwards every message is one whole report, report id 0 first.
struct CardSimOptions {
  std::string folder;  // where the socket appears
  std::uint16_t vid = 0x1209;
  std::uint16_t pid = 0x0001;
  std::string name = "qz4sim";
  std::string storeDir;        // keyA.bin, keyB.bin, keyC.bin once a download completes
  std::string recordFile;      // every received frame appended as one hex line
  bool silent = false;         // never answer
  std::uint32_t delayMs = 0;   // before each answer
  std::int64_t badCheck = -1;  // -1 off; 0 every reply; N the Nth reply (from 1)
  std::int64_t badCode = -1;
  std::int64_t badFlag = -1;
  double unsolicitedHz = 0;       // frames nobody asked for
  std::int64_t vanishAfter = -1;  // after answering chunk N the socket disappears
  std::int64_t vanishAt = -1;     // on receiving chunk N the socket disappears, unanswered
  std::int64_t badIndex = -1;     // the Nth reply (0 every reply) echoes another chunk index
  bool zeroIndex = false;         // replies carry 0 in bytes 1-2 instead of the chunk index
  bool twice = false;             // every reply is sent twice
  std::uint32_t flood = 0;        // frames nobody asked for, sent before each reply
  int reportLength = 40;          // output report payload length announced
  int replyLength = 40;           // frame bytes sent in each reply report (1..255)
  bool keepFrames = false;        // keep received frames for ReceivedFrames()
};

using SimFrame = std::array<std::uint8_t, 40>;

class CCardSim {
 public:
  explicit CCardSim(CardSimOptions options);
  ~CCardSim();
  CCardSim(const CCardSim&) = delete;
  CCardSim& operator=(const CCardSim&) = delete;

  // Makes the socket appear (bound, listening, then renamed into place). False
  // with `error` set when it cannot.
  bool Open(std::string& error);
  // Serves until Stop(), until `stopFd` (if >= 0) is readable, or until it vanishes.
  void Serve(int stopFd = -1);
  // Open + Serve on a thread of its own.
  bool Start(std::string& error);
  // Ends serving and removes the socket. Safe to call more than once.
  void Stop();

  const std::string& SocketPath() const { return m_socketPath; }

  // What the card received, for tests (any thread).
  std::vector<std::uint8_t> KeyData(int key) const;  // key 1..3; empty until complete
  bool KeyComplete(int key) const;
  std::uint64_t FramesReceived() const;
  std::uint64_t RepliesSent() const;
  std::vector<SimFrame> ReceivedFrames() const;
  bool Vanished() const { return m_vanished.load(); }
  // While held, the answer to a download's first frame waits, so that a test can look at
  // the host in mid-download. The host waits seconds for that answer, not minutes: release
  // it soon. Stop() releases it too.
  void HoldDownloadStart(bool hold);
  bool DownloadStartHeld() const;  // a download's first frame is waiting for its answer
  int Connections() const;

  // The check byte of the card's firmware, from the generator entries.
  static std::uint8_t CheckByte(const std::uint8_t* frame);

 private:
  struct Download {
    int key = 0;
    std::uint32_t chunks = 0;
    std::uint32_t total = 0;
    std::uint32_t stored = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<bool> have;
  };

  void HandleFrame(int client, const std::uint8_t* frame);
  void Reply(int client, const std::uint8_t* request);
  void SendUnsolicited();
  void SendUnsolicitedTo(int client);
  void Complete(const Download& d);
  void Vanish();
  void CloseAll();

  CardSimOptions m_options;
  std::string m_socketPath;
  int m_listenFd = -1;
  int m_stopFd = -1;
  std::vector<int> m_clients;  // only the serving thread touches it
  std::thread m_thread;
  std::atomic<bool> m_vanished{false};

  mutable std::mutex m_lock;  // guards the state below
  Download m_download;
  std::array<std::vector<std::uint8_t>, 3> m_keys;
  std::array<bool, 3> m_complete{};
  std::uint64_t m_framesReceived = 0;
  std::uint64_t m_repliesSent = 0;
  std::vector<SimFrame> m_frames;
  int m_connections = 0;
  std::uint32_t m_unsolicitedCount = 0;
  bool m_holdStart = false;
  bool m_startHeld = false;
  std::condition_variable m_released;
};

}  // namespace qz4
