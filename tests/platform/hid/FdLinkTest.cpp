// The link over a file descriptor: writes that find no room end within their
// time-out or at Shutdown, never later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "platform/hid/FdLink.h"

namespace qz4 {

namespace {

constexpr ReportLengths kLengths{41, 41, false};

// A descriptor pair whose writing end is full: a card that has stopped reading.
struct FullPipe {
  CFdLink::Kind kind;
  int writer = -1;
  int reader = -1;

  explicit FullPipe(CFdLink::Kind k) : kind(k) {
    int fds[2] = {-1, -1};
    const bool made = k == CFdLink::Kind::Socket
                          ? socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0
                          : pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0;
    if (!made) return;
    // A pipe's reading end is fds[0]; a socket pair is symmetric.
    writer = k == CFdLink::Kind::Socket ? fds[0] : fds[1];
    reader = k == CFdLink::Kind::Socket ? fds[1] : fds[0];
    const std::uint8_t report[41] = {};
    while (write(writer, report, sizeof report) > 0) {
    }
  }
  ~FullPipe() {
    if (reader >= 0) close(reader);
  }
  // The link owns the writing end from now on.
  std::unique_ptr<CFdLink> Link(std::uint32_t writeTimeoutMs) {
    const int fd = writer;
    writer = -1;
    return CFdLink::Make(fd, kind, kLengths, writeTimeoutMs);
  }
};

class FdLinkWrite : public ::testing::TestWithParam<CFdLink::Kind> {};

TEST_P(FdLinkWrite, AWriteWithoutRoomFailsAtItsTimeOut) {
  FullPipe full(GetParam());
  ASSERT_GE(full.reader, 0);
  auto link = full.Link(30);
  ASSERT_TRUE(link);
  const std::uint8_t report[41] = {0, 0x94};
  EXPECT_FALSE(link->WriteReport(report, sizeof report));
  EXPECT_EQ(errno, ETIMEDOUT);
}

TEST_P(FdLinkWrite, ShutdownEndsAWaitingWriteAndEveryLaterCall) {
  FullPipe full(GetParam());
  ASSERT_GE(full.reader, 0);
  auto link = full.Link(IHidLink::kWaitForever - 1);  // only Shutdown can end it
  ASSERT_TRUE(link);
  const std::uint8_t report[41] = {0, 0x94};
  auto writing = std::async(std::launch::async, [&] { return link->WriteReport(report, sizeof report); });
  EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "it waits for room";
  link->Shutdown();
  EXPECT_FALSE(writing.get());

  // Room now, but the link is being let go.
  std::uint8_t drain[64];
  while (read(full.reader, drain, sizeof drain) > 0) {
  }
  EXPECT_FALSE(link->WriteReport(report, sizeof report));
  std::uint8_t buffer[41];
  EXPECT_EQ(link->ReadReport(buffer, sizeof buffer, IHidLink::kWaitForever), IHidLink::ReadResult::Aborted);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FdLinkWrite, ::testing::Values(CFdLink::Kind::Hidraw, CFdLink::Kind::Socket),
                         [](const auto& info) { return info.param == CFdLink::Kind::Hidraw ? "Hidraw" : "Socket"; });

TEST(FdLink, AWriteWithRoomGoesOutWhole) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  auto link = CFdLink::Make(fds[0], CFdLink::Kind::Socket, kLengths, 30);
  ASSERT_TRUE(link);
  std::uint8_t report[41] = {};
  for (int i = 0; i < 41; ++i) report[i] = static_cast<std::uint8_t>(i);
  EXPECT_TRUE(link->WriteReport(report, sizeof report));
  std::uint8_t got[64] = {};
  EXPECT_EQ(read(fds[1], got, sizeof got), 41);
  EXPECT_EQ(got[40], 40);
  close(fds[1]);
}

}  // namespace

}  // namespace qz4
