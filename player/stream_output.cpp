// The text stream's output: a bounded queue from the game, and one writing thread that moves
// lines into each sink's own bounded buffer and writes what the sink takes without blocking.
// Sinks are a file or stdout, or the readers of a local socket, who come and go at any time.
// A reader that stops reading loses lines (counted, and told with a {"dropped":N} line when it
// reads again); the game never waits for it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "player/player.h"

namespace vorane::player {
namespace {

// A stalled reader blocks nothing, but the run's end waits this long for readers to take the
// last lines.
constexpr std::chrono::milliseconds kClosingGrace{1000};
// Writes to pipes up to this size are atomic and, after poll said the pipe is writable, never
// block.
constexpr std::size_t kPipeChunk = 4096;

// One place lines go: its bytes not yet taken and the lines it missed.
struct Sink {
  int fd = -1;
  bool owned = true;      // closed by us (not stdout)
  bool socket = false;
  std::string buffer;     // bytes waiting
  std::uint64_t missed = 0;  // lines dropped since it last had room

  // Adds a line when it fits, else counts it; a count is told first when room returns.
  void offer(const std::string& line, std::atomic<std::uint64_t>& dropped) {
    std::string notice;
    if (missed) notice = "{\"dropped\":" + std::to_string(missed) + "}\n";
    if (buffer.size() + notice.size() + line.size() + 1 > TextStreamOutput::kReaderBytes) {
      ++missed;
      dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    buffer += notice;
    buffer += line;
    buffer += '\n';
    missed = 0;
  }

  // Writes what the sink takes now; false when it has gone (closed, failed).
  bool flush() {
    while (!buffer.empty()) {
      const std::size_t n = std::min(buffer.size(), kPipeChunk);
      const ssize_t written = socket ? ::send(fd, buffer.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, buffer.data(), n);
      if (written < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        return false;
      }
      buffer.erase(0, static_cast<std::size_t>(written));
      if (static_cast<std::size_t>(written) < n) return true;
    }
    return true;
  }

  void close() {
    if (owned && fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

struct TextStreamOutput::Impl {
  std::string hello;           // first line of every sink
  std::string socket_path;     // unlinked at the end; empty for a file
  int listener = -1;
  int wake = -1;               // eventfd
  std::vector<Sink> sinks;     // the file or stdout, or the socket's readers

  std::mutex mutex;            // guards queue, stopping
  std::deque<std::string> queue;
  bool stopping = false;
  std::atomic<std::uint64_t> dropped{0};
  std::thread writer;

  void raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(wake, &one, sizeof one);
  }

  void accept_readers() {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      Sink reader;
      reader.fd = fd;
      reader.socket = true;
      reader.offer(hello, dropped);
      sinks.push_back(std::move(reader));
    }
  }

  // Moves the queued lines into every sink; true when the stream is ending.
  bool take_queue() {
    std::deque<std::string> lines;
    bool ending;
    {
      std::lock_guard lock(mutex);
      lines.swap(queue);
      ending = stopping;
    }
    for (const std::string& line : lines)
      for (Sink& sink : sinks) sink.offer(line, dropped);
    return ending;
  }

  void run() {
    // A reader that closes a pipe must not end the program: the write reports EPIPE instead.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::optional<Clock::time_point> closing_deadline;
    for (;;) {
      const bool ending = take_queue();
      if (ending && !closing_deadline) closing_deadline = Clock::now() + kClosingGrace;
      for (std::size_t i = 0; i < sinks.size();) {
        if (sinks[i].flush()) {
          ++i;
          continue;
        }
        sinks[i].close();
        sinks.erase(sinks.begin() + static_cast<std::ptrdiff_t>(i));
        const timespec zero{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &zero);  // the EPIPE's signal, pending on this thread
      }
      const bool waiting = std::any_of(sinks.begin(), sinks.end(), [](const Sink& s) { return !s.buffer.empty(); });
      if (closing_deadline && (!waiting || Clock::now() >= *closing_deadline)) return;
      std::vector<pollfd> fds{{wake, POLLIN, 0}};
      if (listener >= 0) fds.push_back({listener, POLLIN, 0});
      for (const Sink& sink : sinks)
        fds.push_back({sink.fd, static_cast<short>(sink.buffer.empty() ? 0 : POLLOUT), 0});
      const int timeout = closing_deadline ? static_cast<int>(std::max<std::int64_t>(
                                                 0, std::chrono::ceil<std::chrono::milliseconds>(*closing_deadline - Clock::now()).count()))
                                           : -1;
      ::poll(fds.data(), fds.size(), timeout);
      if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t r = ::read(wake, &count, sizeof count);
      }
      if (listener >= 0 && (fds[1].revents & POLLIN)) accept_readers();
      // A reader that hung up leaves now, not only at its next write.
      const std::size_t first_sink = listener >= 0 ? 2 : 1;
      for (std::size_t i = fds.size(); i-- > first_sink;)
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
          sinks[i - first_sink].close();
          sinks.erase(sinks.begin() + static_cast<std::ptrdiff_t>(i - first_sink));
        }
    }
  }

  ~Impl() {
    for (Sink& sink : sinks) sink.close();
    if (listener >= 0) ::close(listener);
    if (!socket_path.empty()) ::unlink(socket_path.c_str());
    if (wake >= 0) ::close(wake);
  }
};

namespace {

// A listening socket at `path`. A socket file left by an earlier run is replaced; anything else
// at the path is left alone and refused.
int listen_at(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *error = "the socket path is too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + " exists and is not a socket";
      return -1;
    }
    ::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    *error = "cannot listen at " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // Only the player's own programs connect, whatever the umask says.
  ::chmod(path.c_str(), 0600);
  return fd;
}

}  // namespace

std::unique_ptr<TextStreamOutput> TextStreamOutput::open(const std::string& destination, std::string hello,
                                                         std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->hello = std::move(hello);
  if (destination.starts_with("unix:")) {
    impl->socket_path = destination.substr(5);
    impl->listener = listen_at(impl->socket_path, error);
    if (impl->listener < 0) {
      impl->socket_path.clear();
      return nullptr;
    }
  } else {
    Sink sink;
    if (destination == "-") {
      sink.fd = STDOUT_FILENO;
      sink.owned = false;
    } else {
      // Non-blocking, so that a named pipe without a reader refuses instead of hanging.
      sink.fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
      if (sink.fd < 0) {
        *error = "cannot open " + destination + ": " + std::strerror(errno);
        return nullptr;
      }
    }
    sink.offer(impl->hello, impl->dropped);
    impl->sinks.push_back(std::move(sink));
  }
  impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake < 0) {
    *error = std::string("cannot make the stream's wake-up: ") + std::strerror(errno);
    return nullptr;
  }
  Impl* raw = impl.get();
  impl->writer = std::thread([raw] { raw->run(); });
  return std::unique_ptr<TextStreamOutput>(new TextStreamOutput(std::move(impl)));
}

TextStreamOutput::TextStreamOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TextStreamOutput::~TextStreamOutput() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->raise();
  if (impl_->writer.joinable()) impl_->writer.join();
}

void TextStreamOutput::push(std::string line) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    if (impl_->queue.size() >= kQueueLines) {
      impl_->dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    impl_->queue.push_back(std::move(line));
  }
  impl_->raise();
}

std::uint64_t TextStreamOutput::dropped() const { return impl_->dropped.load(); }

std::string json_line(const TextLine& line) {
  std::string out;
  out.reserve(160 + line.text.size() * 2);
  char numbers[224];
  std::snprintf(numbers, sizeof numbers,
                "{\"frame\":%llu,\"plane\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"shown\":%s,\"inside\":%s,",
                static_cast<unsigned long long>(line.frame), line.plane, line.x, line.y, line.width, line.height,
                line.shown ? "true" : "false", line.inside ? "true" : "false");
  out += numbers;
  if (line.shown && line.screen)
    std::snprintf(numbers, sizeof numbers, "\"screen_x\":%lld,\"screen_y\":%lld,",
                  static_cast<long long>(line.screen->x) + line.x, static_cast<long long>(line.screen->y) + line.y);
  else
    std::snprintf(numbers, sizeof numbers, "\"screen_x\":null,\"screen_y\":null,");
  out += numbers;
  out += "\"face\":";
  append_json_string(out, line.face);
  std::snprintf(numbers, sizeof numbers, ",\"height\":%d,\"colour\":\"#%06x\",\"draws\":%d,\"text\":", line.font_height,
                line.colour & 0xFFFFFFu, line.draws);
  out += numbers;
  append_json_string(out, line.text);
  out += '}';
  return out;
}

}  // namespace vorane::player
