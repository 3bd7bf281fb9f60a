// Lines read aloud through speech-dispatcher. All talking to the service happens on the
// speaker's own thread: the service answers every command, and the game must not wait for
// those answers. Only the newest line waits to be read: one that arrives while the thread is
// busy replaces the one not yet sent, and each new line cancels the one being read.
#include <libspeechd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "player/player.h"

namespace vorane::player {
namespace {

// A connection of ours; Japanese lines go through a second one set to Japanese (and to an
// Open JTalk module where the service has one), so the first keeps the player's own voice.
SPDConnection* connect(const char* name, std::string* why) {
  char* error = nullptr;
  SPDConnectionAddress* address = spd_get_default_address(&error);
  if (!address) {
    *why = error ? error : "no address";
    std::free(error);
    return nullptr;
  }
  SPDConnection* connection = spd_open2("vorane", name, nullptr, SPD_MODE_SINGLE, address, 1, &error);
  SPDConnectionAddress__free(address);
  if (!connection) {
    *why = error ? error : "no answer";
    std::free(error);
  }
  return connection;
}

void choose_japanese_voice(SPDConnection* connection) {
  spd_set_language(connection, "ja");
  char** modules = spd_list_modules(connection);
  if (!modules) return;
  for (char** m = modules; *m; ++m)
    if (std::strstr(*m, "jtalk") || std::strstr(*m, "JTalk")) {
      spd_set_output_module(connection, *m);
      break;
    }
  free_spd_modules(modules);
}

}  // namespace

struct Speaker::Impl {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::optional<std::string> next;
  bool stopping = false;
  bool finished = false;  // the thread has left the service
  std::uint64_t spoken = 0;
  std::thread thread;

  void run() {
    std::string why;
    SPDConnection* own = connect("main", &why);
    SPDConnection* japanese = nullptr;
    if (!own)
      std::fprintf(stderr, "vorane: no speech service answers (%s); lines will not be read aloud\n", why.c_str());
    for (;;) {
      std::string line;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || next; });
        if (stopping) break;
        line = std::move(*next);
        next.reset();
      }
      if (!own) continue;
      const bool in_japanese = looks_japanese(line);
      if (in_japanese && !japanese) {
        japanese = connect("japanese", &why);
        if (japanese) choose_japanese_voice(japanese);
      }
      spd_cancel(own);
      if (japanese) spd_cancel(japanese);
      SPDConnection* voice = in_japanese && japanese ? japanese : own;
      if (spd_say(voice, SPD_TEXT, line.c_str()) >= 0) {
        std::lock_guard lock(mutex);
        ++spoken;
        changed.notify_all();
      }
    }
    if (japanese) spd_close(japanese);
    if (own) {
      spd_cancel(own);
      spd_close(own);
    }
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }
};

// The thread shares the speaker's state, so that a service that stopped answering cannot hold
// the game's end: after kLeaveWithin the thread is left to finish on its own.
constexpr std::chrono::seconds kLeaveWithin{2};

Speaker::Speaker() : impl_(std::make_shared<Impl>()) {
  impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

Speaker::~Speaker() {
  std::unique_lock lock(impl_->mutex);
  impl_->stopping = true;
  impl_->changed.notify_all();
  const bool left = impl_->changed.wait_for(lock, kLeaveWithin, [&] { return impl_->finished; });
  lock.unlock();
  if (left) impl_->thread.join();
  else impl_->thread.detach();
}

void Speaker::say(std::string utf8) {
  if (utf8.empty()) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->next = std::move(utf8);
  }
  impl_->changed.notify_all();
}

std::uint64_t Speaker::spoken() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->spoken;
}

bool Speaker::wait_spoken(std::uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->spoken >= count; });
}

bool looks_japanese(std::string_view utf8) {
  for (std::size_t i = 0; i + 2 < utf8.size(); ++i) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(utf8[i + k]); };
    if ((b(0) & 0xF0) != 0xE0) continue;
    const char32_t c = (char32_t{b(0) & 0x0Fu} << 12) | (char32_t{b(1) & 0x3Fu} << 6) | (b(2) & 0x3Fu);
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF66 && c <= 0xFF9F)) return true;
  }
  return false;
}

}  // namespace vorane::player
