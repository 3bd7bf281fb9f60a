// SDL2 and Xlib, opened at run time when the first window, sound device, game controller or
// box is wanted: a headless run never loads them, nor the forty-odd libraries they bring in,
// and starts in a few milliseconds. Each function this folder calls is a pointer of the same
// name in namespace vorane::platform, which unqualified calls here find before the global
// declaration (library_functions.def lists them). Until the libraries are open a pointer leads
// to a stand-in that opens them and goes on to the real function.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <string>

namespace vorane::platform {

#define SDL2_FUNCTION(name) extern decltype(&::name) name;
#define XLIB_FUNCTION(name) extern decltype(&::name) name;
#include "platform/sdl/library_functions.def"
#undef SDL2_FUNCTION
#undef XLIB_FUNCTION

// Opens both libraries and resolves every function, once; false with the reason when a
// library or a function is missing. Every entry point of the window system calls it first and
// gives up when it fails.
bool open_window_system_libraries(std::string* error = nullptr);

}  // namespace vorane::platform
