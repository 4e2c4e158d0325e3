/*
 * Plays a sound card on a Unix packet socket: each client that connects first gets a report
 * descriptor, then sends 40-byte frames and receives replies. Open creates the socket, Start runs
 * Serve on a thread of its own, and Serve passes each frame to HandleFrame, which collects a
 * download chunk by chunk until Complete files it under its key. The options make the card
 * misbehave on request, with wrong fields, delays, extra frames or a sudden disappearance. The
 * sockets and the client list belong to the serving thread while it runs; counters, keys and the
 * current download are shared with callers under m_lock.
 */
#include "CardSim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qz4 {

namespace {

// The firmware's table is never stored: each entry is the XOR of the entries of
// its set bits.
constexpr std::uint8_t kGenerator[8] = {0x31, 0x62, 0xC4, 0x88, 0x21, 0x73, 0xE6, 0xCC};

// Index 5 has bits 0 and 2 set, so its entry is 0x31 ^ 0xC4 = 0xF5; index 0 gives 0.
std::uint8_t TableEntry(std::uint8_t index) {
  std::uint8_t v = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (index & (1u << bit)) v ^= kGenerator[bit];
  return v;
}

constexpr std::uint8_t kUnsolicitedCode = 0x7E;

// Builds the first packet a client receives. A negative payload length counts as 0, and the output
// count is split into two bytes, low byte first: 40 becomes 0x28, 0x00.
std::vector<std::uint8_t> Descriptor(int outputPayload) {
  const auto count = static_cast<unsigned>(outputPayload < 0 ? 0 : outputPayload);
  return {
      0x06,
      0x00,
      0xFF,  // Usage Page (vendor 0xFF00)
      0x09,
      0x01,  // Usage 1
      0xA1,
      0x01,  // Collection (Application)
      0x15,
      0x00,  //   Logical Minimum 0
      0x26,
      0xFF,
      0x00,  //   Logical Maximum 255
      0x75,
      0x08,  //   Report Size 8
      0x95,
      0x28,  //   Report Count 40
      0x09,
      0x01,  //   Usage 1
      0x81,
      0x02,  //   Input (Data, Variable, Absolute)
      0x96,
      static_cast<std::uint8_t>(count & 0xFF),
      static_cast<std::uint8_t>((count >> 8) & 0xFF),  // Report Count
      0x09,
      0x02,  //   Usage 2
      0x91,
      0x02,  //   Output (Data, Variable, Absolute)
      0xC0,  // End Collection
  };
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, because the terminating zero copied below needs a byte of its
  // own.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Tells a live card from a socket file left behind by trying to connect. A stale file refuses the
// connection, which counts as nobody there.
bool SomeoneListens(const std::string& path) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return false;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // EAGAIN means the listener's queue is full, so somebody does listen. The result is taken before
  // close, which may change errno.
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  close(fd);
  return ok;
}

// Decides whether a fault option applies to a reply: 0 hits every reply, a positive n only the nth
// counting from 1, and a negative value none.
bool Matches(std::int64_t option, std::uint64_t count) {
  return option == 0 || (option > 0 && static_cast<std::uint64_t>(option) == count);
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Sleeps until 100 us before `when` and waits out the rest awake, so that the
// answer leaves on time rather than when the scheduler next gets round to it.
void SleepUntil(const timespec& when) {
  timespec early = when;
  // Borrows a second when the nanoseconds run below zero: 5 s + 40000 ns becomes 4 s + 999940000
  // ns.
  early.tv_nsec -= 100000;
  if (early.tv_nsec < 0) {
    early.tv_nsec += 1000000000L;
    early.tv_sec -= 1;
  }
  // The time is absolute, so a sleep cut short by a signal can simply be repeated. This call
  // returns its error instead of setting errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &early, nullptr) == EINTR) {
  }
  timespec now{};
  do {
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (Before(now, when));
}

timespec AddMs(timespec t, std::uint32_t ms) {
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Both parts are below one second, so a single carry is enough: 2.9 s plus 1250 ms gives 3 s and
  // 1150000000 ns, then 4 s and 150000000 ns.
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// Writes to a ".part" file beside the target and renames it, so a reader finds either the old
// content or the complete new one. Empty data gives an empty file.
bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts as well. It stands
  // first in the condition so that the file is closed even after a short write.
  if (std::fclose(f) != 0 || !written) {
    std::remove(temp.c_str());
    return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

// Chains the first 39 bytes through the table, each XORed with the previous result, and inverts
// the end value. Byte 39 of a frame must equal it. Because of the inversion, 39 zero bytes give
// 0xFF, so an all-zero frame does not pass.
std::uint8_t CCardSim::CheckByte(const std::uint8_t* frame) {
  std::uint8_t c = 0;
  for (int i = 0; i < 39; ++i) c = TableEntry(static_cast<std::uint8_t>(frame[i] ^ c));
  return static_cast<std::uint8_t>(~c);
}

CCardSim::CCardSim(CardSimOptions options) : m_options(std::move(options)) {}

CCardSim::~CCardSim() { Stop(); }

// Prepares the socket file without serving it yet. The file name carries the ids and the card's
// name, as in "hid#VID_1234&PID_ABCD#name". On failure the error text is filled in and the
// descriptors opened here are closed again.
bool CCardSim::Open(std::string& error) {
  std::string folder = m_options.folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) {
    error = "no folder for the card (set QZ4_VIRTUAL_CARDS or pass --dir)";
    return false;
  }
  // Creates only the last folder of the path; one that exists already is fine.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  char tag[32];
  std::snprintf(tag, sizeof tag, "#VID_%04X&PID_%04X#", static_cast<unsigned>(m_options.vid),
                static_cast<unsigned>(m_options.pid));
  if (m_options.name.empty() || m_options.name.find('/') != std::string::npos) {
    error = "the card's name must be a plain file name";
    return false;
  }
  const std::string finalPath = folder + "/hid" + tag + m_options.name;
  const std::string setupPath = folder + "/.setup-" + std::to_string(getpid()) + "-" + m_options.name;
  sockaddr_un addr{};
  // The order matters: addr ends up holding the setup path, which is the one bind uses below.
  if (!FillAddress(finalPath, addr) || !FillAddress(setupPath, addr)) {
    error = "socket path too long: " + finalPath;
    return false;
  }
  // Must come before the unlink, which would otherwise take the name away from a running card.
  if (SomeoneListens(finalPath)) {
    error = "another card already serves " + finalPath;
    return false;
  }
  unlink(finalPath.c_str());  // left behind by a card that is gone
  unlink(setupPath.c_str());

  m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_stopFd < 0 || m_listenFd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    CloseAll();
    return false;
  }
  // Bound and listening under a hidden name first, so that whoever sees it appear
  // can connect at once.
  if (bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listenFd, 8) != 0 ||
      rename(setupPath.c_str(), finalPath.c_str()) != 0) {
    error = "cannot set up " + finalPath + ": " + std::strerror(errno);
    unlink(setupPath.c_str());
    CloseAll();
    return false;
  }
  m_socketPath = finalPath;
  return true;
}

// Returns false when a serving thread already exists, leaving the error text untouched, or when
// Open fails.
bool CCardSim::Start(std::string& error) {
  if (m_thread.joinable() || !Open(error)) return false;
  m_thread = std::thread([this] { Serve(); });
  return true;
}

// Ends the service and may be called without a running thread. A held download start is released
// first, because the serving thread could be waiting there and the join would never return. The
// sockets are closed only after the join, when no other thread uses them.
void CCardSim::Stop() {
  HoldDownloadStart(false);
  if (m_stopFd >= 0) {
    const std::uint64_t one = 1;
    if (write(m_stopFd, &one, sizeof one) < 0) std::perror("qz4-cardsim: stop");
  }
  if (m_thread.joinable()) m_thread.join();
  CloseAll();
}

void CCardSim::CloseAll() {
  if (m_listenFd >= 0) {
    close(m_listenFd);
    m_listenFd = -1;
    if (!m_vanished) unlink(m_socketPath.c_str());
  }
  for (int c : m_clients) close(c);
  m_clients.clear();
  // The stop descriptor stays open as long as a thread could still be polling it.
  if (m_stopFd >= 0 && !m_thread.joinable()) {
    close(m_stopFd);
    m_stopFd = -1;
  }
}

// Runs on the serving thread, called from HandleFrame. Setting m_listenFd to -1 is what tells
// Serve to leave its loops without touching the closed clients.
void CCardSim::Vanish() {
  // As when the plug is pulled: the node disappears and every open handle breaks.
  unlink(m_socketPath.c_str());
  m_vanished = true;
  close(m_listenFd);
  m_listenFd = -1;
  for (int c : m_clients) close(c);
  m_clients.clear();
}

// The service loop: waits for a stop signal, a new client, a frame or the next unsolicited frame.
// It returns on a stop signal, on a poll error other than an interruption, or after Vanish.
void CCardSim::Serve(int stopFd) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);  // reply delays as asked, not 50 us later
  const std::vector<std::uint8_t> descriptor = Descriptor(m_options.reportLength);
  const bool unsolicited = m_options.unsolicitedHz > 0;
  // Whole milliseconds: 3 per second gives 333. Rates above 1000 give 0, which is raised to 1
  // where the next time is set.
  const auto period = static_cast<std::uint32_t>(unsolicited ? 1000.0 / m_options.unsolicitedHz : 0);
  timespec nextUnsolicited{};
  clock_gettime(CLOCK_MONOTONIC, &nextUnsolicited);

  while (m_listenFd >= 0) {
    // Rebuilt on each round, with fixed places: 0 and 1 are the stop signals, 2 the listening
    // socket, and clients follow from 3. A client accepted in this round is not in the list yet
    // and is read in the next.
    std::vector<pollfd> fds;
    fds.push_back({m_stopFd, POLLIN, 0});
    fds.push_back({stopFd, POLLIN, 0});  // ignored by poll when negative
    fds.push_back({m_listenFd, POLLIN, 0});
    for (int c : m_clients) fds.push_back({c, POLLIN, 0});
    int wait = -1;
    if (unsolicited) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      // With the next frame due at 5.2 s and the time now 4.9 s this is 1000 - 700 = 300 ms.
      const long long left =
          (nextUnsolicited.tv_sec - now.tv_sec) * 1000LL + (nextUnsolicited.tv_nsec - now.tv_nsec) / 1000000LL;
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    const int r = poll(fds.data(), fds.size(), wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[0].revents | fds[1].revents) & (POLLIN | POLLHUP)) break;
    if (unsolicited) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > nextUnsolicited.tv_sec ||
          (now.tv_sec == nextUnsolicited.tv_sec && now.tv_nsec >= nextUnsolicited.tv_nsec)) {
        SendUnsolicited();
        // Counted from now rather than from the missed time, so a stalled loop does not send a
        // burst to catch up.
        nextUnsolicited = AddMs(now, period == 0 ? 1 : period);
      }
    }
    if (fds[2].revents & POLLIN) {
      const int c = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        // Accepted sockets are blocking, so sends and reads pass MSG_DONTWAIT to keep one slow
        // client from stopping the others. MSG_NOSIGNAL turns a broken connection into an error
        // instead of a signal that ends the process.
        if (send(c, descriptor.data(), descriptor.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          close(c);  // a probe that has already gone
        } else {
          m_clients.push_back(c);
          std::lock_guard lk(m_lock);
          ++m_connections;
        }
      }
    }
    // Closed only after the vanish check below: Vanish has closed these descriptors already, and
    // closing a number twice could hit one that has since been reused.
    std::vector<int> gone;
    for (std::size_t i = 3; i < fds.size() && m_listenFd >= 0; ++i) {
      if (fds[i].revents == 0) continue;
      std::uint8_t report[256];
      const ssize_t n = recv(fds[i].fd, report, sizeof report, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        gone.push_back(fds[i].fd);
        continue;
      }
      // Report id 0, then the frame; shorter reports are padded as the bus would.
      if (n > 0) {
        std::uint8_t frame[40] = {};
        // The first byte is the report id and is skipped. A 9-byte report fills 8 bytes of the
        // frame and leaves 32 zeros; anything past 40 is cut off.
        std::memcpy(frame, report + 1, static_cast<std::size_t>(n - 1 < 40 ? n - 1 : 40));
        HandleFrame(fds[i].fd, frame);
      }
    }
    if (m_listenFd < 0) break;  // vanished: every handle is closed already
    for (int g : gone) {
      close(g);
      std::erase(m_clients, g);
      std::lock_guard lk(m_lock);
      --m_connections;
    }
  }
}

// Counts and records the frame, checks it, carries out its command and answers. Counting comes
// before the check, so damaged frames show up in the counters and records too. 0x92 starts a
// download, 0x94 brings one chunk, and 0x32 is only answered.
void CCardSim::HandleFrame(int client, const std::uint8_t* frame) {
  // Taken first, so that the reply delay runs from arrival and includes the time spent on the work
  // below.
  timespec received{};
  clock_gettime(CLOCK_MONOTONIC, &received);
  {
    std::lock_guard lk(m_lock);
    ++m_framesReceived;
    if (m_options.keepFrames) {
      SimFrame copy;
      std::memcpy(copy.data(), frame, copy.size());
      m_frames.push_back(copy);
    }
  }
  if (!m_options.recordFile.empty()) {
    if (std::FILE* f = std::fopen(m_options.recordFile.c_str(), "a")) {
      for (int i = 0; i < 40; ++i) std::fprintf(f, "%02x", frame[i]);
      std::fputc('\n', f);
      std::fclose(f);
    }
  }
  if (CheckByte(frame) != frame[39]) return;  // a damaged frame is not answered

  const std::uint8_t code = frame[0];
  bool vanish = false;
  if (code == 0x92) {
    Download d;
    d.key = frame[4];
    d.chunks = frame[5] | (frame[6] << 8);
    const std::uint32_t low = frame[7] | (frame[8] << 8);
    // The length field is the byte count modulo 65536; the chunk count pins it down.
    if (d.chunks > 0) {
      // The smallest size that needs this many chunks, moved up to the next value with the given
      // low 16 bits. With 2049 chunks and a low part of 5, least is 65537 and the total 65541.
      // Adding 65536 keeps the unsigned difference from wrapping.
      const std::uint32_t least = (d.chunks - 1) * 32 + 1;
      d.total = least + ((low - least % 65536 + 65536) % 65536);
      // A length that does not fit the chunk count is cut to what the chunks can hold: 2 chunks
      // with 200 give 64. Every chunk therefore covers at least one byte, which the subtraction in
      // the 0x94 branch relies on.
      if (d.total > d.chunks * 32) d.total = d.chunks * 32;
    }
    d.bytes.assign(d.total, 0);
    d.have.assign(d.chunks, false);
    std::unique_lock lk(m_lock);
    // Replaces the previous download, finished or not.
    m_download = std::move(d);
    // With no chunks to come, nothing later would complete it.
    if (m_download.chunks == 0) Complete(m_download);
    m_startHeld = m_holdStart;
    // The wait gives up the lock, so callers can see m_startHeld and lift the hold. Meanwhile the
    // whole serving thread stands still, for other clients as well.
    m_released.wait(lk, [this] { return !m_holdStart; });
    m_startHeld = false;
  } else if (code == 0x94) {
    const std::uint32_t index = frame[1] | (frame[2] << 8);
    if (m_options.vanishAt >= 0 && static_cast<std::int64_t>(index) == m_options.vanishAt) {
      Vanish();  // pulled out while the chunk was on its way: neither stored nor answered
      return;
    }
    std::lock_guard lk(m_lock);
    Download& d = m_download;
    if (index < d.chunks && !d.have[index]) {  // a chunk sent again is stored once
      const std::uint32_t at = index * 32;
      // The last chunk may be shorter: with 100 bytes in total, chunk 3 starts at 96 and takes 4.
      const std::uint32_t take = d.total - at < 32 ? d.total - at : 32;
      std::memcpy(d.bytes.data() + at, frame + 4, take);
      d.have[index] = true;
      if (++d.stored == d.chunks) Complete(d);
    }
    // Only noted here; the card goes after the reply, so this chunk is still stored and, unless
    // the card is silent, answered.
    vanish = m_options.vanishAfter >= 0 && static_cast<std::int64_t>(index) == m_options.vanishAfter;
  } else if (code != 0x32) {
    return;  // not a command of this card
  }
  if (!m_options.silent) {
    if (m_options.delayMs > 0) SleepUntil(AddMs(received, m_options.delayMs));
    // Unsolicited frames go out ahead of the reply, so the client must pick its answer from among
    // them. Both sending functions take m_lock, so it must not be held here.
    for (std::uint32_t i = 0; i < m_options.flood; ++i) SendUnsolicitedTo(client);
    Reply(client, frame);
  }
  if (vanish) Vanish();
}

// Files a finished download under its key, in memory and, if a folder is set, on disk: key 2 goes
// to m_keys[1] and keyB.bin. Other key numbers are dropped. The caller must hold m_lock. A failed
// write is only reported; the copy in memory stays.
void CCardSim::Complete(const Download& d) {
  if (d.key < 1 || d.key > 3) return;
  m_keys[d.key - 1] = d.bytes;
  m_complete[d.key - 1] = true;
  if (!m_options.storeDir.empty()) {
    const std::string path = m_options.storeDir + "/key" + static_cast<char>('A' + d.key - 1) + ".bin";
    if (!WriteFileAtomically(path, d.bytes)) std::fprintf(stderr, "qz4-cardsim: cannot write %s\n", path.c_str());
  }
}

// Builds the answer from the request: its code plus one (0x92 gives 0x93), the chunk index, 0xFF
// and the check byte. Wrong code, index and flag are put in before the check byte is computed, so
// only that field is wrong; a bad check byte is made afterwards.
void CCardSim::Reply(int client, const std::uint8_t* request) {
  std::uint8_t report[41] = {};
  std::uint8_t* reply = report + 1;
  std::uint64_t number;
  {
    std::lock_guard lk(m_lock);
    number = ++m_repliesSent;
  }
  reply[0] = static_cast<std::uint8_t>(request[0] + 1);
  if (!m_options.zeroIndex) {
    reply[1] = request[1];  // the chunk index, echoed
    reply[2] = request[2];
  }
  if (Matches(m_options.badIndex, number)) {
    // The index of the chunk after this one; never 0, so it cannot pass as "no index".
    const std::uint32_t other = ((request[1] | (request[2] << 8)) + 1) & 0xFFFF;
    // Request index 0x00FF gives 0x0100, sent as 0x00, 0x01. Index 0xFFFF wraps to 0 and is sent
    // as 1.
    reply[1] = static_cast<std::uint8_t>(other == 0 ? 1 : other & 0xFF);
    reply[2] = static_cast<std::uint8_t>(other >> 8);
  }
  reply[3] = 0xFF;
  if (Matches(m_options.badCode, number)) reply[0] = static_cast<std::uint8_t>(reply[0] ^ 0x40);
  if (Matches(m_options.badFlag, number)) reply[3] = 0xFE;
  reply[39] = CheckByte(reply);
  if (Matches(m_options.badCheck, number)) reply[39] = static_cast<std::uint8_t>(reply[39] ^ 0x5A);
  // A report of another length than the descriptor announces, as a faulty firmware might send.
  const int frameBytes = m_options.replyLength < 1 ? 1 : (m_options.replyLength > 40 ? 40 : m_options.replyLength);
  std::uint8_t longer[256] = {};
  const std::uint8_t* out = report;
  // One byte for the report id plus the frame: length 40 sends 41 bytes, 0 sends 2, and 300 sends
  // 256, which fills the buffer. In a longer report the check byte stays at frame byte 39 and
  // zeros follow.
  std::size_t length = 1 + static_cast<std::size_t>(frameBytes);
  if (m_options.replyLength > 40) {
    std::memcpy(longer, report, sizeof report);
    length = 1 + static_cast<std::size_t>(m_options.replyLength > 255 ? 255 : m_options.replyLength);
    out = longer;
  }
  // The second copy is identical and shares the same reply number.
  for (int copy = 0; copy < (m_options.twice ? 2 : 1); ++copy) {
    if (send(client, out, length, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EPIPE)
      std::fprintf(stderr, "qz4-cardsim: reply not sent: %s\n", std::strerror(errno));
  }
}

void CCardSim::SendUnsolicited() {
  for (int c : m_clients) SendUnsolicitedTo(c);
}

// Sends a valid frame nobody asked for, with a running number in bytes 4 to 7. The number is
// shared by all clients and advances even if the send is dropped, so one client may see gaps.
void CCardSim::SendUnsolicitedTo(int client) {
  std::uint8_t report[41] = {};
  std::uint8_t* frame = report + 1;
  frame[0] = kUnsolicitedCode;
  frame[3] = 0xFF;
  {
    std::lock_guard lk(m_lock);
    const std::uint32_t n = ++m_unsolicitedCount;
    std::memcpy(frame + 4, &n, sizeof n);
  }
  frame[39] = CheckByte(frame);
  // A full socket drops it, as a bus drops reports nobody reads.
  if (send(client, report, sizeof report, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != EPIPE)
    std::fprintf(stderr, "qz4-cardsim: unsolicited frame not sent: %s\n", std::strerror(errno));
}

// Set the hold before the start frame is sent; lifting it lets the waiting thread go on to its
// reply.
void CCardSim::HoldDownloadStart(bool hold) {
  {
    std::lock_guard lk(m_lock);
    m_holdStart = hold;
  }
  m_released.notify_all();
}

bool CCardSim::DownloadStartHeld() const {
  std::lock_guard lk(m_lock);
  return m_startHeld;
}

// Returns a copy, empty for a key outside 1 to 3. While a new download for the key is still
// running, this is the previous data.
std::vector<std::uint8_t> CCardSim::KeyData(int key) const {
  std::lock_guard lk(m_lock);
  return key >= 1 && key <= 3 ? m_keys[key - 1] : std::vector<std::uint8_t>{};
}

// Stays true after the first finished download; starting another does not reset it.
bool CCardSim::KeyComplete(int key) const {
  std::lock_guard lk(m_lock);
  return key >= 1 && key <= 3 && m_complete[key - 1];
}

std::uint64_t CCardSim::FramesReceived() const {
  std::lock_guard lk(m_lock);
  return m_framesReceived;
}

std::uint64_t CCardSim::RepliesSent() const {
  std::lock_guard lk(m_lock);
  return m_repliesSent;
}

// Stays empty unless keepFrames is set.
std::vector<SimFrame> CCardSim::ReceivedFrames() const {
  std::lock_guard lk(m_lock);
  return m_frames;
}

int CCardSim::Connections() const {
  std::lock_guard lk(m_lock);
  return m_connections;
}

}  // namespace qz4
