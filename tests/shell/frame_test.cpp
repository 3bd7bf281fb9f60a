// The frame window's event handling without a window: the character ring and key_get, keys,
// mouse buttons, motion and the wheel reaching the input layer, F8 and the debug list, activation and the background
// switch, placement kept for the write-back.
#include <gtest/gtest.h>

#include <vector>

#include "shell/shell.h"

namespace vorane::shell {
namespace {

using platform::WindowEvent;

WindowEvent event(WindowEvent::Kind kind) {
  WindowEvent e;
  e.kind = kind;
  return e;
}

WindowEvent mouse(WindowEvent::Kind kind, int button, int clicks = 1) {
  WindowEvent e = event(kind);
  e.button = button;
  e.clicks = clicks;
  return e;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vm::init_address_space();
    reset_window_state();
    configure_debug_log(false);
    arguments = vm::alloc(16, true);
  }
  void TearDown() override { vm::free(arguments); }
  // An argument block whose first word is `word`.
  std::uint32_t args_for(std::uint32_t word) {
    vm::store_word(arguments, word);
    return arguments;
  }
  std::uint32_t arguments = 0;
  Config config;
  Frame frame{config, nullptr};
};

TEST_F(FrameTest, TypedBytesRingAndKeyGet) {
  WindowEvent typed = event(WindowEvent::text);
  typed.bytes = "\x82\xa0" "A";  // あ, then A
  frame.handle(typed);
  WindowEvent enter = event(WindowEvent::key_down);
  enter.bytes = "\r";
  frame.handle(enter);
  // Double-byte characters come out as two negative values.
  const std::uint32_t expected[] = {0xFFFFFF82u, 0xFFFFFFA0u, 'A', '\r', 0};
  for (const std::uint32_t value : expected) EXPECT_EQ(bi_key_get(vm::Args(0)), value);

  // 513 bytes without reading: the ring holds the 511 newest.
  std::string many;
  for (int i = 0; i < 513; ++i) many += static_cast<char>('0' + i % 64);
  type_bytes(many);
  std::string kept;
  while (std::optional<std::uint8_t> b = take_typed_byte()) kept += static_cast<char>(*b);
  EXPECT_EQ(kept, many.substr(2));

  type_bytes("xyz");
  EXPECT_EQ(bi_key_init(vm::Args(0)), 1u);
  EXPECT_EQ(bi_key_get(vm::Args(0)), 0u);
}

TEST_F(FrameTest, MouseKeysAndWheelReachTheInputLayer) {
  input::start({.direct_input = false, .logical = {640, 480}});
  frame.handle(mouse(WindowEvent::mouse_down, 0));
  frame.handle(mouse(WindowEvent::mouse_down, 1, 2));  // a double click also counts as a press
  WindowEvent key = event(WindowEvent::key_down);
  key.scancode = 4;  // A
  frame.handle(key);
  WindowEvent wheel = event(WindowEvent::wheel);
  wheel.y = 2;
  frame.handle(wheel);
  wheel.y = -1;
  frame.handle(wheel);
  WindowEvent motion = event(WindowEvent::mouse_motion);
  motion.x = 30;
  motion.y = 40;
  frame.handle(motion);

  const std::uint32_t record = vm::alloc(256, true);
  ASSERT_EQ(input::bi_getpoint(vm::Args(args_for(record))), 1u);
  std::int32_t point[4];
  vm::read_bytes(record, point, sizeof point);
  EXPECT_EQ(point[0], 30);
  EXPECT_EQ(point[1], 40);
  EXPECT_EQ(point[2], 120);
  EXPECT_EQ(static_cast<std::uint32_t>(point[3]), 0x02030003u);
  ASSERT_EQ(input::bi_getkey(vm::Args(args_for(record))), 1u);
  std::uint8_t keys[256];
  vm::read_bytes(record, keys, sizeof keys);
  EXPECT_EQ(keys[0x41], 0x81);
  EXPECT_EQ(keys[0x01], 0x80);  // the left button as a virtual key
  // Focus loss lets go of every key and button; when it comes back, toggles are as they were.
  frame.handle(event(WindowEvent::focus_lost));
  EXPECT_EQ(input::held_buttons(), 0u);
  EXPECT_EQ(input::bi_getkey(vm::Args(args_for(record))), 0u);
  frame.handle(event(WindowEvent::focus_gained));
  EXPECT_EQ(input::bi_getkey(vm::Args(args_for(record))), 1u);
  vm::read_bytes(record, keys, sizeof keys);
  EXPECT_EQ(keys[0x41], 0x01);  // released, toggle kept
  vm::free(record);
}

TEST_F(FrameTest, F8TogglesTheDebugListOnlyWhenItExists) {
  WindowEvent f8 = event(WindowEvent::key_down);
  f8.scancode = platform::kScancodeF8;
  frame.handle(f8);
  EXPECT_FALSE(debug_dialog_shown());
  configure_debug_log(true);
  frame.handle(f8);
  EXPECT_TRUE(debug_dialog_shown());
  f8.repeat = true;  // holding the key does not flicker it
  frame.handle(f8);
  EXPECT_TRUE(debug_dialog_shown());
  f8.repeat = false;
  frame.handle(f8);
  EXPECT_FALSE(debug_dialog_shown());
}

std::vector<std::string> g_calls;
void pause_sounds() { g_calls.push_back("pause sounds"); }
void resume_sounds() { g_calls.push_back("resume sounds"); }
void pause_music() { g_calls.push_back("pause music"); }
void resume_music() { g_calls.push_back("resume music"); }
void pause_clock() { g_calls.push_back("pause clock"); }
void resume_clock() { g_calls.push_back("resume clock"); }

TEST_F(FrameTest, BackgroundSwitchOnlyWithGlobalFocusOff) {
  set_device_hooks({.pause_sounds = pause_sounds, .resume_sounds = resume_sounds, .pause_music = pause_music,
                    .resume_music = resume_music, .pause_clock = pause_clock, .resume_clock = resume_clock});
  g_calls.clear();
  vm::start_vm();
  vm::Context* idle = vm::create_module_context(64, 4096);  // never runs: it starts suspended
  ASSERT_NE(idle, nullptr);
  const int slot = vm::create_vm_thread(idle, true);
  ASSERT_GE(slot, 0);

  // GlobalFocus 1: input follows activation, nothing pauses.
  frame.handle(event(WindowEvent::focus_lost));
  EXPECT_FALSE(input::active());
  EXPECT_TRUE(application_active());
  EXPECT_TRUE(g_calls.empty());
  frame.handle(event(WindowEvent::focus_gained));

  config.settings.global_focus = 0;
  config.settings.global_sound = 0;
  frame.handle(event(WindowEvent::focus_lost));
  EXPECT_FALSE(application_active());
  EXPECT_EQ(vm::slot_suspend_count(slot), 2);
  frame.handle(event(WindowEvent::focus_lost));  // no change, no second switch
  EXPECT_EQ(vm::slot_suspend_count(slot), 2);
  frame.handle(event(WindowEvent::focus_gained));
  EXPECT_TRUE(application_active());
  EXPECT_TRUE(input::active());
  EXPECT_EQ(vm::slot_suspend_count(slot), 1);
  const std::vector<std::string> expected = {"pause sounds", "pause music",  "pause clock",
                                             "resume clock", "resume music", "resume sounds"};
  EXPECT_EQ(g_calls, expected);
  set_device_hooks({});
  vm::shutdown_vm();
}

TEST_F(FrameTest, PlacementIsKeptOutsideFullScreen) {
  WindowEvent moved = event(WindowEvent::moved);
  moved.x = 30;
  moved.y = 40;
  frame.handle(moved);
  WindowEvent resized = event(WindowEvent::resized);
  resized.x = 800;
  resized.y = 450;
  frame.handle(resized);
  EXPECT_EQ(config.settings.window_left, 30);
  EXPECT_EQ(config.settings.window_top, 40);
  EXPECT_EQ(config.settings.window_width, 800);
  EXPECT_EQ(config.settings.window_height, 450);
  // Minimised sizes and full-screen bounds are not the window's placement.
  frame.handle(event(WindowEvent::minimized));
  resized.x = resized.y = 0;
  frame.handle(resized);
  EXPECT_EQ(config.settings.window_width, 800);
  config.full_screen = true;
  frame.handle(event(WindowEvent::restored));
  moved.x = 0;
  frame.handle(moved);
  EXPECT_EQ(config.settings.window_left, 30);
  // Without a window there is no full-screen switch.
  EXPECT_FALSE(frame.switch_full_screen(false));
}

}  // namespace
}  // namespace vorane::shell
