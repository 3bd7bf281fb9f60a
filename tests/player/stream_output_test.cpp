// The stream's output: a file gets the hello line and every line; a socket serves many readers;
// a reader that stops reading never holds the game up, and learns how many lines it missed.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "player/player.h"
#include "support/temp_dir.h"

namespace {

using namespace vorane;
using vorane::testing_support::read_file;
using vorane::testing_support::TempDir;

int connect_reader(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  for (int i = 0; i < 100; ++i) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return -1;
}

// Reads until `lines` newlines came or a second passed without bytes.
std::string read_lines(int fd, int lines) {
  std::string got;
  char buffer[65536];
  while (std::count(got.begin(), got.end(), '\n') < lines) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(TextStreamOutput, AFileGetsTheHelloAndEveryLine) {
  TempDir dir;
  std::string error;
  {
    auto output = player::TextStreamOutput::open(dir / "lines.jsonl", "{\"hello\":1}", &error);
    ASSERT_TRUE(output) << error;
    output->push("{\"a\":1}");
    output->push("{\"b\":2}");
  }
  EXPECT_EQ(read_file(dir / "lines.jsonl"), "{\"hello\":1}\n{\"a\":1}\n{\"b\":2}\n");
}

TEST(TextStreamOutput, BadDestinationsAreRefusedAndOtherFilesLeftAlone) {
  TempDir dir;
  const std::string precious = dir.write("precious", "keep");
  std::string error;
  EXPECT_FALSE(player::TextStreamOutput::open("unix:" + precious, "{}", &error));
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  EXPECT_EQ(read_file(precious), "keep");
  EXPECT_FALSE(player::TextStreamOutput::open(dir / "no/such/folder/x", "{}", &error));
}

TEST(TextStreamOutput, ManySocketReadersEachGetTheLinesFromWhenTheyCame) {
  TempDir dir;
  const std::string path = dir / "s";
  std::string error;
  auto output = player::TextStreamOutput::open("unix:" + path, "{\"hello\":1}", &error);
  ASSERT_TRUE(output) << error;
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the player's own programs connect";
  const int first = connect_reader(path), second = connect_reader(path);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(read_lines(first, 1), "{\"hello\":1}\n");
  EXPECT_EQ(read_lines(second, 1), "{\"hello\":1}\n");
  output->push("{\"n\":1}");
  EXPECT_EQ(read_lines(first, 1), "{\"n\":1}\n");
  EXPECT_EQ(read_lines(second, 1), "{\"n\":1}\n");
  ::close(second);  // a reader leaving changes nothing for the others
  output->push("{\"n\":2}");
  EXPECT_EQ(read_lines(first, 1), "{\"n\":2}\n");
  ::close(first);
  output.reset();
  EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file goes with the stream";
}

TEST(TextStreamOutput, AReaderThatStopsReadingNeverStallsTheGame) {
  TempDir dir;
  const std::string path = dir / "s";
  std::string error;
  auto output = player::TextStreamOutput::open("unix:" + path, "{}", &error);
  ASSERT_TRUE(output) << error;
  const int stalled = connect_reader(path);
  ASSERT_GE(stalled, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // accepted
  // Far more than the socket and the reader's buffer hold, pushed as fast as a game can.
  const std::string line = "{\"text\":\"" + std::string(200, 'x') + "\"}";
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i) {
    output->push(line);
    if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the writer's turn
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(output->dropped(), 0u);
  // Reading again: what fitted, then the count of what did not, then new lines.
  std::string got;
  char buffer[65536];
  for (;;) {
    pollfd p{stalled, POLLIN, 0};
    if (::poll(&p, 1, 300) <= 0) break;
    const ssize_t n = ::read(stalled, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  output->push("{\"after\":1}");
  got += read_lines(stalled, 2);
  EXPECT_NE(got.find("{\"dropped\":"), std::string::npos);
  EXPECT_NE(got.find("{\"after\":1}\n"), std::string::npos);
  ::close(stalled);
}

}  // namespace
