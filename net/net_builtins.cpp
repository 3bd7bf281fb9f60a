// Start-up, shutdown and the five built-ins. They run on VM threads under the built-in lock
// and only copy bytes into and out of the rings: none waits for the network, and net_close
// waits only for the network thread, which never blocks.
#include <algorithm>

#include "net/net.h"
#include "net/state.h"
#include "platform/platform.h"

namespace vorane::net {
namespace {

detail::State& state = detail::g_state;

// The host text at `address`: nullopt without a readable string. A text past the resolver's
// limit is kept to one byte more, enough to be refused as unresolvable, however long it runs.
std::optional<std::string> host_text(std::uint32_t address) {
  const std::optional<std::uint32_t> length = vm::string_length(address);
  if (!length) return std::nullopt;
  std::string text(std::min<std::uint32_t>(*length, kMaxHostBytes + 1), '\0');
  if (!vm::read_bytes(address, text.data(), static_cast<std::uint32_t>(text.size()))) return std::nullopt;
  return text;
}

}  // namespace

void start(bool enabled) {
  state.started = false;
  if (!enabled) return;
  state.started = platform::can_make_tcp_socket();
  if (!state.started) platform::report_text(1, platform::system_message(platform::SystemMessage::net_start_failed));
}

bool started() { return state.started; }

void stop() { close_link(); }

std::uint32_t bi_net_open(vm::Args args) {
  close_link();
  const std::int32_t port = args.i(1);
  if (port < 1 || port > 65535) return 0;
  if (args.u(0) == 0) return open_server(static_cast<std::uint16_t>(port)) ? 1 : 0;
  std::optional<std::string> host = host_text(args.u(0));
  if (!host) return 0;
  return open_client(std::move(*host), static_cast<std::uint16_t>(port)) ? 1 : 0;
}

std::uint32_t bi_net_close(vm::Args) {
  close_link();
  return 1;
}

std::uint32_t bi_net_send(vm::Args args) {
  return static_cast<std::uint32_t>(send_from_script(args.i(0), args.u(1), args.u(2)));
}

std::uint32_t bi_net_recv(vm::Args args) {
  return static_cast<std::uint32_t>(receive_to_script(args.i(0), args.u(1), args.u(2)));
}

std::uint32_t bi_net_state(vm::Args) { return static_cast<std::uint32_t>(link_state()); }

}  // namespace vorane::net
