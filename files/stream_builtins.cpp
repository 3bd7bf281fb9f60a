// The stream built-ins: fopen … fputs over the table of at most 512 open streams. A stream is
// a table handle (generation and slot), never a host pointer, so a closed or made-up stream
// finds nothing. Transfers check the whole script range first and never touch outside it.
#include <algorithm>
#include <vector>

#include "files/files.h"
#include "files/state.h"

namespace vorane::files {
namespace {

auto& streams = detail::g_state.streams;

constexpr std::uint32_t kFailure = 0xFFFFFFFFu;  // -1

// fread's and fwrite's arguments (buffer, size, count, stream), checked: an open stream,
// non-zero sizes, size × count within 32 bits and the whole range in script memory.
struct Transfer {
  Stream* stream;
  std::uint32_t buffer, size, bytes;
};
std::optional<Transfer> transfer(vm::Args args) {
  const std::uint32_t buffer = args.u(0), size = args.u(1), count = args.u(2);
  Stream* stream = streams.find(args.u(3));
  const std::uint64_t bytes = std::uint64_t{size} * count;
  if (!stream || bytes == 0 || bytes > 0xFFFFFFFFu || !vm::accessible(buffer, static_cast<std::uint32_t>(bytes)))
    return std::nullopt;
  return Transfer{stream, buffer, size, static_cast<std::uint32_t>(bytes)};
}

// Runs `transfer` on host bytes standing for the checked script range [buffer, buffer +
// bytes) that it fills: the range itself, or under the sanitizers a copy written back after
// (their read interceptors would take a freed script block for host memory). Returns what
// `transfer` returns: the bytes it filled from the start.
template <class Transfer>
std::size_t fill_script_range(std::uint32_t buffer, std::uint32_t bytes, Transfer transfer) {
#if VORANE_SANITIZED
  std::vector<std::uint8_t> bounce(bytes);
  const std::size_t filled = transfer(bounce.data());
  vm::write_bytes(buffer, bounce.data(), static_cast<std::uint32_t>(filled));
  return filled;
#else
  (void)bytes;
  return transfer(vm::ptr<std::uint8_t>(buffer));
#endif
}

}  // namespace

std::uint32_t bi_fopen(vm::Args args) {
  const std::optional<std::string> name = vm::read_string(args.u(0));
  const std::optional<std::string> mode_text = vm::read_string(args.u(1));
  if (!name || !mode_text) return 0;
  const std::optional<StreamMode> mode = parse_stream_mode(*mode_text);
  const std::optional<std::string> path = platform::map_script_path(*name);
  if (!mode || !path) return 0;
  std::unique_ptr<Stream> stream = Stream::open(*path, *mode);
  if (!stream) return 0;
  if (mode->write || mode->append || mode->create) tell_written_file(*path, WrittenFile::stream);
  return streams.add(std::move(stream));
}

std::uint32_t bi_fclose(vm::Args args) {
  std::unique_ptr<Stream> stream = streams.remove(args.u(0));
  return stream && stream->close() ? 0 : kFailure;
}

std::uint32_t bi_fread(vm::Args args) {
  const std::optional<Transfer> t = transfer(args);
  if (!t) return 0;
  const std::size_t got = fill_script_range(t->buffer, t->bytes, [&](std::uint8_t* out) { return t->stream->read(out, t->bytes); });
  return static_cast<std::uint32_t>(got / t->size);
}

std::uint32_t bi_fwrite(vm::Args args) {
  const std::optional<Transfer> t = transfer(args);
  if (!t) return 0;
#if VORANE_SANITIZED
  std::vector<std::uint8_t> bounce(t->bytes);
  vm::read_bytes(t->buffer, bounce.data(), t->bytes);
  const std::size_t put = t->stream->write(bounce.data(), bounce.size());
#else
  const std::size_t put = t->stream->write(vm::ptr<std::uint8_t>(t->buffer), t->bytes);
#endif
  return static_cast<std::uint32_t>(put / t->size);
}

std::uint32_t bi_fseek(vm::Args args) {
  Stream* stream = streams.find(args.u(0));
  return stream && stream->seek(args.i(1), args.i(2)) ? 0 : kFailure;
}

std::uint32_t bi_ftell(vm::Args args) {
  Stream* stream = streams.find(args.u(0));
  if (!stream) return kFailure;
  // A position past 2 GiB does not fit the runtime's long.
  const std::int64_t position = stream->tell();
  return position >= 0 && position <= 0x7FFFFFFF ? static_cast<std::uint32_t>(position) : kFailure;
}

std::uint32_t bi_fgets(vm::Args args) {
  const std::uint32_t buffer = args.u(0);
  const std::int32_t size = args.i(1);
  Stream* stream = streams.find(args.u(2));
  if (!stream || size <= 0 || !vm::accessible(buffer, static_cast<std::uint32_t>(size))) return 0;
  // At most size - 1 bytes and the NUL; nothing at all is written at the end of the file.
  bool at_end = false;
  fill_script_range(buffer, static_cast<std::uint32_t>(size), [&](std::uint8_t* out) -> std::size_t {
    const std::size_t got = stream->read_line(out, static_cast<std::size_t>(size) - 1);
    at_end = got == 0 && size > 1;
    if (at_end) return 0;
    out[got] = 0;
    return got + 1;
  });
  return at_end ? 0 : buffer;
}

std::uint32_t bi_fputs(vm::Args args) {
  const std::optional<std::string> text = vm::read_string(args.u(0));
  Stream* stream = streams.find(args.u(1));
  if (!stream || !text) return kFailure;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
  return stream->write(bytes, text->size()) == text->size() ? 0 : kFailure;
}

}  // namespace vorane::files
