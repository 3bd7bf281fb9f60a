// Device start-up and shutdown around a run, and what request 1234 hands to outside code.
#include <gtest/gtest.h>
#include <unistd.h>

#include "graphics/graphics.h"
#include "shell/shell.h"

namespace vorane::shell {
namespace {

TEST(Devices, EngineStateRequestFillsSevenWords) {
  Config config;
  config.settings.width = 320;
  config.settings.height = 200;
  config.settings.depth = 8;
  set_window_thread();
  reset_window_state();
  wire_subsystems(config, nullptr);
  ASSERT_TRUE(start_devices(config));
  ASSERT_NE(graphics::plane(0), nullptr);  // page 0 of the screen size exists

  const std::uint32_t block = vm::alloc(28, true);
  EXPECT_EQ(send_request(kEngineStateRequest, block, 0), 0u);
  std::uint32_t words[7];
  ASSERT_TRUE(vm::read_bytes(block, words, sizeof words));
  // Words 0 and 1 are script addresses of the halt-all and active flags.
  EXPECT_EQ(vm::load_word(words[0]), 0u);
  EXPECT_EQ(vm::load_word(words[1]), 1u);
  EXPECT_EQ(words[2], static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(words[3], 0u);  // no frame window
  EXPECT_EQ(words[4], 320u);
  EXPECT_EQ(words[5], 200u);
  EXPECT_EQ(words[6], 8u);
  set_application_active(false);
  refresh_engine_words();
  EXPECT_EQ(vm::load_word(words[1]), 0u);
  // A zero block fills nothing.
  EXPECT_EQ(send_request(kEngineStateRequest, 0, 0), 0u);
  vm::free(block);

  stop_devices();
  unwire_subsystems();
  EXPECT_EQ(graphics::plane(0), nullptr);
  EXPECT_EQ(send_request(kEngineStateRequest, 0, 0), 0u);
  reset_window_state();
}

}  // namespace
}  // namespace vorane::shell
