// A stream file by the Windows C runtime's rules, over one descriptor with our own buffers.
// Text mode (the default) reads CR LF as LF and stops at a Ctrl-Z, and writes LF as CR LF;
// positions are raw file offsets in both modes. Reading and writing may alternate freely (the
// runtime asks for a seek in between; here the buffers are settled either way).
//
// The read buffer holds translated bytes; in text mode `crlf_at_` lists the buffer indexes of
// the LFs that were CR LF in the file, which is what ftell needs to turn a buffer index back
// into a raw offset. A CR that ends a full read is left for the next one, so a CR LF is never
// split between two fills.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/files.h"

namespace vorane::files {
namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;

bool write_all(int fd, const std::uint8_t* data, std::size_t size, bool append, std::int64_t offset) {
  while (size > 0) {
    const ssize_t n = append ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

ssize_t read_some(int fd, void* out, std::size_t size, std::int64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, out, size, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

std::optional<StreamMode> parse_stream_mode(std::string_view mode) {
  if (mode.empty()) return std::nullopt;
  StreamMode parsed;
  switch (mode[0]) {
    case 'r': parsed.read = true; break;
    case 'w': parsed.write = parsed.create = parsed.truncate = true; break;
    case 'a': parsed.write = parsed.create = parsed.append = true; break;
    default: return std::nullopt;
  }
  // The runtime's other letters (c, n, S, R, T, D, N) change nothing here; an encoding after a
  // comma (", ccs=UTF-8") is not read for letters.
  const std::string_view letters = mode.substr(1, mode.find(',') - 1);  // npos - 1: to the end
  for (char c : letters) {
    if (c == '+') parsed.read = parsed.write = true;
    else if (c == 'b') parsed.text = false;
    else if (c == 't') parsed.text = true;
  }
  return parsed;
}

std::unique_ptr<Stream> Stream::open(const std::string& host_path, const StreamMode& mode) {
  int flags = O_CLOEXEC | (mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY);
  if (mode.create) flags |= O_CREAT;
  if (mode.truncate) flags |= O_TRUNC;
  if (mode.append) flags |= O_APPEND;
  const int fd = ::open(host_path.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<Stream> stream(new Stream);
  stream->fd_ = fd;
  stream->mode_ = mode;
  stream->read_buffer_.resize(kStreamBufferBytes);
  return stream;
}

Stream::~Stream() { close(); }

bool Stream::close() {
  if (fd_ < 0) return false;
  bool ok = flush();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  return ok;
}

bool Stream::flush() {
  if (pending_.empty()) return true;
  const bool ok = write_all(fd_, pending_.data(), pending_.size(), mode_.append, position_);
  if (mode_.append) {
    struct stat st;
    if (::fstat(fd_, &st) == 0) position_ = st.st_size;
  } else if (ok) {
    position_ += static_cast<std::int64_t>(pending_.size());
  }
  pending_.clear();
  return ok;
}

void Stream::drop_read_buffer() {
  if (read_end_ == 0) return;
  position_ = tell();
  read_next_ = read_end_ = 0;
  crlf_at_.clear();
}

bool Stream::fill() {
  if (!flush()) return false;
  read_next_ = read_end_ = 0;
  crlf_at_.clear();
  if (at_ctrl_z_) return false;
  buffer_start_ = position_;
  const ssize_t n = read_some(fd_, read_buffer_.data(), read_buffer_.size(), position_);
  if (n <= 0) return false;
  std::size_t raw = static_cast<std::size_t>(n);
  if (!mode_.text) {
    read_end_ = raw;
    position_ += n;
    return true;
  }
  // A CR ending a full read may be the first half of a CR LF: leave it for the next fill.
  if (raw == read_buffer_.size() && raw > 1 && read_buffer_[raw - 1] == '\r') --raw;
  std::uint8_t* bytes = read_buffer_.data();
  // A Ctrl-Z ends the data; the runs between CR LFs move down in place, one memchr each.
  if (const void* ctrl_z = std::memchr(bytes, kCtrlZ, raw)) {
    raw = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrl_z) - bytes);
    at_ctrl_z_ = true;
  }
  std::size_t in = 0, out = 0;
  while (in < raw) {
    const void* cr = std::memchr(bytes + in, '\r', raw - in);
    const std::size_t run_end = cr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - bytes) : raw;
    if (out != in) std::memmove(bytes + out, bytes + in, run_end - in);
    out += run_end - in;
    in = run_end;
    if (in == raw) break;
    if (in + 1 < raw && bytes[in + 1] == '\n') {
      crlf_at_.push_back(static_cast<std::uint32_t>(out));
      bytes[out++] = '\n';
      in += 2;
    } else {
      bytes[out++] = '\r';  // a lone CR stays
      ++in;
    }
  }
  read_end_ = out;
  position_ += static_cast<std::int64_t>(in);
  return out > 0;
}

std::size_t Stream::read(std::uint8_t* out, std::size_t size) {
  if (fd_ < 0 || !mode_.read) return 0;
  std::size_t done = 0;
  while (done < size) {
    if (read_next_ == read_end_) {
      // A large binary read skips the buffer.
      if (!mode_.text && size - done >= read_buffer_.size() && flush()) {
        drop_read_buffer();
        const ssize_t n = read_some(fd_, out + done, size - done, position_);
        if (n <= 0) break;
        position_ += n;
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (!fill()) break;
    }
    const std::size_t n = std::min(size - done, read_end_ - read_next_);
    std::memcpy(out + done, read_buffer_.data() + read_next_, n);
    read_next_ += n;
    done += n;
  }
  return done;
}

std::size_t Stream::read_line(std::uint8_t* out, std::size_t size) {
  if (fd_ < 0 || !mode_.read) return 0;
  std::size_t done = 0;
  while (done < size) {
    if (read_next_ == read_end_ && !fill()) break;
    const std::size_t available = std::min(size - done, read_end_ - read_next_);
    const std::uint8_t* from = read_buffer_.data() + read_next_;
    const void* newline = std::memchr(from, '\n', available);
    const std::size_t n = newline ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - from) + 1 : available;
    std::memcpy(out + done, from, n);
    read_next_ += n;
    done += n;
    if (newline) break;
  }
  return done;
}

std::size_t Stream::write(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0 || !mode_.write) return 0;
  drop_read_buffer();
  at_ctrl_z_ = false;
  if (!mode_.text) {
    if (pending_.size() + size > kStreamBufferBytes) {
      if (!flush()) return 0;
      if (size >= kStreamBufferBytes) {
        if (!write_all(fd_, data, size, mode_.append, position_)) return 0;
        if (mode_.append) {
          struct stat st;
          if (::fstat(fd_, &st) == 0) position_ = st.st_size;
        } else {
          position_ += static_cast<std::int64_t>(size);
        }
        return size;
      }
    }
    pending_.insert(pending_.end(), data, data + size);
    return size;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') pending_.push_back('\r');
    pending_.push_back(data[i]);
    if (pending_.size() >= kStreamBufferBytes && !flush()) return i;
  }
  return size;
}

std::int64_t Stream::tell() const {
  if (!pending_.empty()) {
    if (!mode_.append) return position_ + static_cast<std::int64_t>(pending_.size());
    struct stat st;
    return (::fstat(fd_, &st) == 0 ? st.st_size : position_) + static_cast<std::int64_t>(pending_.size());
  }
  if (read_end_ == 0) return position_;
  // Each LF before the read index stood for two bytes in the file.
  const auto crlfs = std::lower_bound(crlf_at_.begin(), crlf_at_.end(), static_cast<std::uint32_t>(read_next_)) - crlf_at_.begin();
  return buffer_start_ + static_cast<std::int64_t>(read_next_) + crlfs;
}

bool Stream::seek(std::int64_t offset, int origin) {
  if (fd_ < 0) return false;
  std::int64_t base = 0;
  if (origin == 1) {
    base = tell();
  } else if (origin == 2) {
    if (!flush()) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    base = st.st_size;
  } else if (origin != 0) {
    return false;
  }
  const std::int64_t target = base + offset;
  if (target < 0 || !flush()) return false;
  read_next_ = read_end_ = 0;
  crlf_at_.clear();
  at_ctrl_z_ = false;
  position_ = target;
  return true;
}

}  // namespace vorane::files
