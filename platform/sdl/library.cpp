// Opening SDL2 and Xlib at run time (see library.h).
#include "platform/sdl/library.h"

#include <dlfcn.h>

#include <mutex>

namespace vorane::platform {
namespace {

// The stand-in a function pointer holds until the libraries are open: it opens them and calls
// the real function; when they cannot be opened it gives the result type's zero.
template <class F, F* Slot>
struct StandIn;
template <class R, class... A, R (**Slot)(A...)>
struct StandIn<R (*)(A...), Slot> {
  static R call(A... arguments) {
    if (!open_window_system_libraries() || *Slot == &call) {
      if constexpr (std::is_void_v<R>) return;
      else return R{};
    }
    return (*Slot)(arguments...);
  }
};

struct Libraries {
  std::once_flag once;
  bool open = false;
  std::string error;
};
Libraries libraries;

template <class F>
bool resolve(void* library, const char* name, F& slot, std::string& error) {
  void* symbol = dlsym(library, name);
  if (!symbol) {
    error = std::string("missing ") + name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

void open_libraries() {
  // Kept open for the rest of the process, as a linked library would be.
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
  if (!sdl || !x11) {
    libraries.error = dlerror();
    return;
  }
  bool ok = true;
#define SDL2_FUNCTION(name) ok = ok && resolve(sdl, #name, name, libraries.error);
#define XLIB_FUNCTION(name) ok = ok && resolve(x11, #name, name, libraries.error);
#include "platform/sdl/library_functions.def"
#undef SDL2_FUNCTION
#undef XLIB_FUNCTION
  libraries.open = ok;
}

}  // namespace

#define SDL2_FUNCTION(name) decltype(&::name) name = &StandIn<decltype(&::name), &name>::call;
#define XLIB_FUNCTION(name) SDL2_FUNCTION(name)
#include "platform/sdl/library_functions.def"
#undef SDL2_FUNCTION
#undef XLIB_FUNCTION

bool open_window_system_libraries(std::string* error) {
  std::call_once(libraries.once, open_libraries);
  if (!libraries.open && error) *error = "cannot open SDL2 and Xlib: " + libraries.error;
  return libraries.open;
}

}  // namespace vorane::platform
