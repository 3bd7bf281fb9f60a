// Input through the run's own event handling, with SDL running only its event and joystick
// parts (no display): pushed keyboard and mouse events and SDL's virtual pads are translated
// by the window system layer, handled by the frame and read back by the built-ins.
#include <SDL.h>
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "support/script_fixture.h"

namespace vorane::shell {
namespace {

class InputEvents : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    reset_window_state();
    input::start({.direct_input = false, .logical = {640, 480}});
    ASSERT_TRUE(platform::start_input_devices()) << SDL_GetError();
  }
  void TearDown() override {
    for (SDL_Joystick* pad : pads_) SDL_JoystickClose(pad);
    platform::stop_input_devices();
  }

  // Every queued event through the frame, as the window loop would.
  void pump() {
    platform::WindowEvent e;
    while (platform::wait_window_event(e, 0)) frame_.handle(e);
  }
  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

  // A virtual pad, opened by the test to move its controls; `controller` asks SDL to map it.
  SDL_Joystick* attach(bool controller) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = controller ? SDL_CONTROLLER_AXIS_MAX : 2;
    desc.nbuttons = controller ? SDL_CONTROLLER_BUTTON_MAX : 40;
    if (controller) desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    EXPECT_NE(pad, nullptr) << SDL_GetError();
    pads_.push_back(pad);
    pump();
    return pad;
  }
  void detach(SDL_Joystick* pad) {
    const int instance = SDL_JoystickInstanceID(pad);
    std::erase(pads_, pad);
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
    pump();
  }
  struct Joy {
    std::uint32_t ok;
    std::int32_t x, y;
    std::uint32_t buttons;
  };
  Joy joy(int n) {
    const std::uint32_t record = block(12);
    Joy j{call(input::bi_getjoy, {static_cast<std::uint32_t>(n), record}), 0, 0, 0};
    vm::read_bytes(record, &j.x, 12);
    return j;
  }

  Config config_;
  Frame frame_{config_, nullptr};
  std::vector<SDL_Joystick*> pads_;
};

TEST_F(InputEvents, KeysAndMouseFromTheQueue) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_RCTRL;
  push(key);
  key.key.keysym.scancode = SDL_SCANCODE_KP_1;
  push(key);
  key.key.keysym.scancode = static_cast<SDL_Scancode>(300);  // no key we know: ignored
  push(key);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 320;
  motion.motion.y = 100;
  push(motion);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_X2;
  button.button.clicks = 1;
  push(button);
  button.button.button = SDL_BUTTON_LEFT;
  button.button.clicks = 2;
  push(button);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  push(wheel);
  pump();

  const std::uint32_t keys = block(256);
  ASSERT_EQ(call(input::bi_getkey, {keys}), 1u);
  const std::string vk = bytes(keys, 256);
  EXPECT_EQ(vk[0xA3] & 0x80, 0x80);  // right Ctrl
  EXPECT_EQ(vk[0x11] & 0x80, 0x80);  // and Ctrl
  EXPECT_EQ(vk[0x23] & 0x80, 0x80);  // keypad 1 with Num Lock off: End
  EXPECT_EQ(vk[0x06] & 0x80, 0x80);  // X2
  EXPECT_EQ(vk[0x01] & 0x80, 0x80);  // left button
  const std::uint32_t point = block(16);
  ASSERT_EQ(call(input::bi_getpoint, {point}), 1u);
  std::int32_t p[4];
  vm::read_bytes(point, p, sizeof p);
  EXPECT_EQ(p[0], 320);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[2], -120);
  EXPECT_EQ(static_cast<std::uint32_t>(p[3]), 0x01010001u);  // held, pressed, double-clicked
}

TEST_F(InputEvents, ControllersJoysticksAndHotPlug) {
  SDL_Joystick* pad = attach(true);
  ASSERT_TRUE(SDL_IsGameController(0)) << "the virtual pad should be mapped";
  Joy j = joy(0);
  EXPECT_EQ(j.ok, 1u);
  EXPECT_EQ(j.x, 0);
  EXPECT_EQ(j.buttons, 0u);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
  pump();
  j = joy(0);
  EXPECT_EQ(j.x, -1000);
  EXPECT_EQ(j.y, 0);
  EXPECT_EQ(j.buttons, 0x2u | 0x80u | 0x10u);  // B, start, left shoulder
  // The d-pad reads as full deflection while the stick rests.
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  pump();
  j = joy(0);
  EXPECT_EQ(j.x, 0);
  EXPECT_EQ(j.y, 1000);

  // A plain joystick takes the next slot: axes 0 and 1, buttons 0–31 (32 and up ignored).
  SDL_Joystick* stick = attach(false);
  SDL_JoystickSetVirtualAxis(stick, 1, 32767);
  SDL_JoystickSetVirtualButton(stick, 31, 1);
  SDL_JoystickSetVirtualButton(stick, 35, 1);
  pump();
  j = joy(1);
  EXPECT_EQ(j.ok, 1u);
  EXPECT_EQ(j.y, 1000);
  EXPECT_EQ(j.buttons, 0x80000000u);

  // Unplugging empties the slot; the next device takes the lowest free one.
  detach(pad);
  j = joy(0);
  EXPECT_EQ(j.ok, 0u);
  EXPECT_EQ(j.y, 0);
  attach(true);
  EXPECT_EQ(joy(0).ok, 1u);
  EXPECT_EQ(joy(2).ok, 0u);
}

}  // namespace
}  // namespace vorane::shell
