/*
 * Checks that a path opens only when it leads to a regular file, directly or through a link, and
 * that other kinds are refused with an errno and a message naming the path. The fixture builds a
 * fresh folder for each test with one entry per kind, and the table test looks these up by name.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/RegularFile.h"

namespace fs = std::filesystem;

namespace {

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    m_dir = fs::temp_directory_path() / ("qz4-regular-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    std::ofstream(m_dir / "five") << "12345";
    std::ofstream(m_dir / "empty");
    fs::create_directory(m_dir / "folder");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    // Link targets are relative, so they resolve inside m_dir whatever the working directory is.
    fs::create_symlink("five", m_dir / "link");
    fs::create_symlink("nowhere", m_dir / "dangling");
    // These two links point at each other, so following either one ends in ELOOP.
    fs::create_symlink("loop2", m_dir / "loop1");
    fs::create_symlink("loop1", m_dir / "loop2");
    m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = (m_dir / "sock").string();
    // Strictly less leaves room for the terminating zero, which comes from addr{} because copy
    // does not write one.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    sock.copy(addr.sun_path, sock.size());
    // Binding is what creates the "sock" entry in the folder; nothing has to listen on it.
    ASSERT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
    ::close(m_socket);
    fs::remove_all(m_dir);
  }
  std::string Path(const char* name) const { return (m_dir / name).string(); }

  fs::path m_dir;
  // Stays -1 if SetUp stops before the socket is made, so the close in TearDown then fails
  // harmlessly instead of closing descriptor 0.
  int m_socket = -1;
};

TEST_F(RegularFile, OpensOnlyRegularFilesAndNeverBlocks) {
  struct Case {
    const char* name;
    int err;  // 0: opens
    std::uint64_t size;
    const char* says;  // part of the error text
  } const cases[] = {
      {"five", 0, 5, ""},
      {"empty", 0, 0, ""},
      {"link", 0, 5, ""},
      {"missing", ENOENT, 0, "No such file"},
      {"dangling", ENOENT, 0, "No such file"},
      {"loop1", ELOOP, 0, "symbolic links"},
      {"folder", EISDIR, 0, "is a folder, not a regular file"},
      {"fifo", ENODEV, 0, "is a FIFO, not a regular file"},  // a blocking open would hang here
      {"sock", ENODEV, 0, "is a socket, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // No file in the table has 99 bytes, so a match after a successful open proves that the call
    // wrote the size.
    std::uint64_t size = 99;
    const int fd = qz4::OpenRegularFile(Path(c.name), &error, &size);
    EXPECT_EQ(qz4::IsRegularFile(Path(c.name)), c.err == 0);
    if (c.err != 0) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.err);
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_NE(error.find(Path(c.name)), std::string::npos) << error;
      continue;
    }
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(size, c.size);
    // Reads behave as usual afterwards, and the descriptor does not leak into children.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // Larger than the longest file, which has 5 bytes, so a single read returns the whole content
    // from the start.
    char buf[8];
    EXPECT_EQ(::read(fd, buf, sizeof buf), static_cast<ssize_t>(c.size));
    ::close(fd);
  }
}

TEST_F(RegularFile, DevicesAndEmptyPathsAreRefused) {
  std::string error;
  EXPECT_EQ(qz4::OpenRegularFile("/dev/null", &error), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_NE(error.find("character device"), std::string::npos) << error;
  EXPECT_FALSE(qz4::IsRegularFile("/dev/null"));
  EXPECT_EQ(qz4::OpenRegularFile("", &error), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(qz4::IsRegularFile(""));
  // The error text and size are optional.
  EXPECT_EQ(qz4::OpenRegularFile(Path("fifo")), -1);
  // Success must work without the two optional pointers as well.
  const int fd = qz4::OpenRegularFile(Path("five"));
  EXPECT_GE(fd, 0);
  ::close(fd);
}

}  // namespace
