// Speech through a fake speech-dispatcher: the client's commands are recorded, nothing is
// played. Each line cancels the one before; Japanese goes to a Japanese voice (Open JTalk when
// the service lists it); without a service one line says so and the game goes on.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "player/player.h"
#include "support/temp_dir.h"

namespace {

using namespace vorane;
using vorane::testing_support::TempDir;

// Answers the Speech Synthesis Interface Protocol as the service does, for any number of
// connections, and keeps every command and text it was sent, tagged by connection.
class FakeSpeechService {
 public:
  explicit FakeSpeechService(const std::string& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    ::pipe(stop_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSpeechService() {
    [[maybe_unused]] const ssize_t r = ::write(stop_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  std::string transcript() {
    std::lock_guard lock(mutex_);
    return transcript_;
  }

 private:
  struct Client {
    int fd, number;
    std::string pending;
    bool receiving = false;
  };

  // Commands are matched and recorded in upper case (clients send either).
  void answer(Client& c, const std::string& received) {
    std::string line = received;
    if (!c.receiving)
      for (char& ch : line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string reply = "200 OK\r\n";
    if (c.receiving) {
      if (line == ".") {
        c.receiving = false;
        reply = "225-1\r\n225 OK MESSAGE QUEUED\r\n";
      } else {
        record(c, "TEXT " + line);
        return;
      }
    } else if (line == "SPEAK") {
      c.receiving = true;
      reply = "230 OK RECEIVING DATA\r\n";
    } else if (line == "LIST OUTPUT_MODULES") {
      reply = "250-espeak-ng\r\n250-openjtalk\r\n250 OK MODULE LIST SENT\r\n";
    } else if (line == "QUIT") {
      reply = "231 HAPPY HACKING\r\n";
    }
    if (!c.receiving || line == "SPEAK") record(c, line);
    [[maybe_unused]] const ssize_t r = ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  void record(const Client& c, const std::string& line) {
    std::lock_guard lock(mutex_);
    transcript_ += std::to_string(c.number) + ": " + line + "\n";
  }

  void serve() {
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), -1);
      if (fds[0].revents) break;
      if (fds[1].revents & POLLIN) clients.push_back({::accept(listener_, nullptr, nullptr), static_cast<int>(clients.size()), {}});
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        Client& c = clients[i - 2];
        char buffer[4096];
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        c.pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = c.pending.find("\r\n")) != std::string::npos;) {
          const std::string line = c.pending.substr(0, end);
          c.pending.erase(0, end + 2);
          answer(c, line);
        }
      }
    }
    for (const Client& c : clients) ::close(c.fd);
  }

  int listener_ = -1, stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::string transcript_;
};

class Speech : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("SPEECHD_ADDRESS"); }
  TempDir dir;
};

TEST_F(Speech, EachLineCancelsTheLastAndJapaneseGetsItsOwnVoice) {
  const std::string socket = dir / "speechd.sock";
  FakeSpeechService service(socket);
  ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).c_str(), 1);
  {
    player::Speaker speaker;
    speaker.say("Hello there");
    ASSERT_TRUE(speaker.wait_spoken(1, std::chrono::seconds(10))) << service.transcript();
    speaker.say("\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf");  // こんにちは
    ASSERT_TRUE(speaker.wait_spoken(2, std::chrono::seconds(10)));
  }
  const std::string t = service.transcript();
  // The first connection reads English; the second is set to Japanese and Open JTalk first.
  const std::size_t first_cancel = t.find("0: CANCEL SELF");
  const std::size_t first_speak = t.find("0: SPEAK");
  EXPECT_NE(first_cancel, std::string::npos) << t;
  EXPECT_LT(first_cancel, first_speak) << t;
  EXPECT_NE(t.find("0: TEXT Hello there"), std::string::npos) << t;
  EXPECT_NE(t.find("1: SET SELF LANGUAGE JA"), std::string::npos) << t;
  EXPECT_NE(t.find("1: SET SELF OUTPUT_MODULE OPENJTALK"), std::string::npos) << t;
  EXPECT_NE(t.find("1: TEXT こんにちは"), std::string::npos) << t;
  // The Japanese line interrupted the English one.
  EXPECT_NE(t.find("0: CANCEL SELF", first_speak), std::string::npos) << t;
}

TEST_F(Speech, WithoutAServiceOneLineSaysSoAndNothingWaits) {
  ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + (dir / "nobody.sock")).c_str(), 1);
  ::setenv("SPEECHD_CMD", "/bin/false", 1);  // no service is started in its place
  ::testing::internal::CaptureStderr();
  {
    player::Speaker speaker;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) speaker.say("line " + std::to_string(i));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    EXPECT_FALSE(speaker.wait_spoken(1, std::chrono::milliseconds(300)));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("SPEECHD_CMD");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no speech service"), std::string::npos) << err;
}

TEST_F(Speech, AServiceThatStopsAnsweringCannotHoldTheGamesEnd) {
  // A socket that takes connections into its backlog and never answers a command.
  const std::string path = dir / "silent.sock";
  const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + path).c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  {
    player::Speaker speaker;
    speaker.say("never read");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  ::close(silent);  // the waiting connection is reset, and the left thread ends
}

}  // namespace
