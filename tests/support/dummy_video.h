// SDL's dummy video driver with the software renderer, for tests that open windows or drive
// SDL's event queue inside the test process (no display needed).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/sdl/sdl.h"

namespace vorane::testing_support {

class DummyVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string why;
    ASSERT_TRUE(platform::start_video(&why)) << why;
  }
  void TearDown() override {
    platform::stop_video();
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("SDL_RENDER_DRIVER");
  }
};

}  // namespace vorane::testing_support
