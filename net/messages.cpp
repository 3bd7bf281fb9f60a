// The link's messages. Socket failures are named by the WinSock code of their errno; the
// network thread reports them without waiting for a box: the reporter's lines go out at once,
// the box is shown by the window thread, and while one is up the rest go to the log only.
#include <mutex>

#include "net/net.h"
#include "net/state.h"
#include "platform/platform.h"

namespace vorane::net {
namespace {

using platform::SystemMessage;

detail::Notices& notices = detail::g_state.notices;

}  // namespace

std::string_view winsock_text(int code) {
  switch (code) {
#define VORANE_WINSOCK_CODE(n) \
  case n: return platform::system_message(SystemMessage::net_##n);
    VORANE_WINSOCK_CODE(10004) VORANE_WINSOCK_CODE(10009) VORANE_WINSOCK_CODE(10013) VORANE_WINSOCK_CODE(10014)
    VORANE_WINSOCK_CODE(10022) VORANE_WINSOCK_CODE(10024) VORANE_WINSOCK_CODE(10035) VORANE_WINSOCK_CODE(10036)
    VORANE_WINSOCK_CODE(10037) VORANE_WINSOCK_CODE(10038) VORANE_WINSOCK_CODE(10039) VORANE_WINSOCK_CODE(10040)
    VORANE_WINSOCK_CODE(10041) VORANE_WINSOCK_CODE(10042) VORANE_WINSOCK_CODE(10043) VORANE_WINSOCK_CODE(10044)
    VORANE_WINSOCK_CODE(10045) VORANE_WINSOCK_CODE(10046) VORANE_WINSOCK_CODE(10047) VORANE_WINSOCK_CODE(10048)
    VORANE_WINSOCK_CODE(10049) VORANE_WINSOCK_CODE(10050) VORANE_WINSOCK_CODE(10051) VORANE_WINSOCK_CODE(10052)
    VORANE_WINSOCK_CODE(10053) VORANE_WINSOCK_CODE(10054) VORANE_WINSOCK_CODE(10055) VORANE_WINSOCK_CODE(10056)
    VORANE_WINSOCK_CODE(10057) VORANE_WINSOCK_CODE(10058) VORANE_WINSOCK_CODE(10059) VORANE_WINSOCK_CODE(10060)
    VORANE_WINSOCK_CODE(10061) VORANE_WINSOCK_CODE(10062) VORANE_WINSOCK_CODE(10063) VORANE_WINSOCK_CODE(10064)
    VORANE_WINSOCK_CODE(10065) VORANE_WINSOCK_CODE(10066) VORANE_WINSOCK_CODE(10067) VORANE_WINSOCK_CODE(10068)
    VORANE_WINSOCK_CODE(10069) VORANE_WINSOCK_CODE(10070) VORANE_WINSOCK_CODE(10071) VORANE_WINSOCK_CODE(10091)
    VORANE_WINSOCK_CODE(10092) VORANE_WINSOCK_CODE(10093) VORANE_WINSOCK_CODE(11001) VORANE_WINSOCK_CODE(11002)
    VORANE_WINSOCK_CODE(11003) VORANE_WINSOCK_CODE(11004)
#undef VORANE_WINSOCK_CODE
    default: return platform::system_message(SystemMessage::net_undefined_error);
  }
}

std::string_view socket_error_text(int error) { return winsock_text(platform::winsock_code(error)); }

void set_box_poster(void (*post)()) {
  std::lock_guard lock(notices.mutex);
  notices.post = post;
}

void report_from_link(std::string_view text) {
  if (!platform::report_text_without_box(1, text)) return;
  void (*post)();
  {
    std::lock_guard lock(notices.mutex);
    post = notices.post;
    if (post) {
      if (notices.box_pending) return;  // one box at a time; this one stays in the log
      notices.box_pending = true;
      notices.text = text;
    }
  }
  // No window: the box is the stderr line, which never waits.
  if (!post) return platform::show_report_box(text);
  post();
}

void show_pending_box() {
  std::string text;
  {
    std::lock_guard lock(notices.mutex);
    if (!notices.box_pending) return;
    text = notices.text;
  }
  platform::show_report_box(text);
  std::lock_guard lock(notices.mutex);
  notices.box_pending = false;
}

}  // namespace vorane::net
