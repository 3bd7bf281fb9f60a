// Random sequences of window-system events and input built-in calls, as a window thread and a
// script would interleave them: any key, button, device id, point, presentation and record
// address. Built-ins answer 0 or 1, joysticks stay on the -1000..1000 scale, and a set
// position stays inside an active clip.
#include <vector>

#include "fuzz_input.h"
#include "input/input.h"

using namespace vorane;

namespace {

// Both blocks are allocated once, in the static setup: g_block is a 512-byte script block that
// records point into, and g_args is a 16-byte block holding the argument words for every built-in
// call.
std::uint32_t g_block = 0, g_args = 0;
// The last point the cursor layer's warp callback received, checked after bi_cur_setpos.
input::Point g_warped;

// Picks an address for a built-in's record: zero, the null page, one running off the top of the
// space, an offset of 0 to 299 into the block, or the block's start.
std::uint32_t address(fuzzing::Input& in) {
  switch (in.byte() % 5) {
    case 0: return 0;
    case 1: return 0x100;                       // the null page
    case 2: return 0xFFFFFFFCu;                 // runs off the end of the space
    case 3: return g_block + in.byte() % 300;   // a record that may overrun the block
    default: return g_block;
  }
}

// Stores a and b as the first two argument words, then calls the handler over g_args. Built-ins
// with one argument get b as 0. Any result other than 0 or 1 aborts.
std::uint32_t call(vm::BuiltinHandler handler, std::uint32_t a, std::uint32_t b = 0) {
  vm::store_word(g_args, a);
  vm::store_word(g_args + 4, b);
  const std::uint32_t result = handler(vm::Args(g_args));
  fuzzing::check(result == 0 || result == 1);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Runs once per process: it sets up the address space and both blocks, and installs a cursor
  // layer whose show and confine do nothing and whose warp only records the point.
  static const bool ready = [] {
    vm::init_address_space();
    g_block = vm::alloc(512, true);
    g_args = vm::alloc(16, true);
    input::set_cursor_layer({.show = [] {}, .confine = [] {}, .warp = [](input::Point p) { g_warped = p; }});
    return true;
  }();
  (void)ready;
  fuzzing::Input in(data, size);
  // Every input restarts the input layer. Bit 0 of the first byte picks direct input, and the
  // logical size takes edge values around 640 by 480.
  input::start({.direct_input = (in.byte() & 1) != 0, .logical = {in.value(640), in.value(480)}});
  while (!in.empty()) {
    // Operations 0 to 14 are window-system events, and 15 to 21 are built-in calls.
    switch (in.byte() % 22) {
      case 0: input::key_down(in.value(256), (in.byte() & 1) != 0); break;
      case 1: input::key_up(in.value(256)); break;
      case 2: input::focus_lost(); break;
      case 3: {
        // From zero to three held keys, each an edge value.
        std::vector<int> held(in.byte() % 4);
        for (int& hid : held) hid = in.value(256);
        const std::uint8_t locks = in.byte();
        input::focus_gained({(locks & 1) != 0, (locks & 2) != 0, (locks & 4) != 0}, held);
        break;
      }
      case 4: input::mouse_button(in.value(5), (in.byte() & 1) != 0, in.value(4)); break;
      case 5: input::mouse_moved({in.value(640), in.value(480)}, in.value(10), in.value(10), (in.byte() & 1) != 0); break;
      case 6: input::pointer_at({in.value(640), in.value(480)}); break;
      case 7: input::mouse_wheel(in.value(3)); break;
      case 8: input::joystick_added(in.value(4)); break;
      case 9: input::joystick_removed(in.value(4)); break;
      case 10: input::joystick_axis(in.value(4), in.value(2), in.value(32768)); break;
      case 11: input::joystick_button(in.value(4), in.value(32), (in.byte() & 1) != 0); break;
      case 12: input::joystick_pad(in.value(4), in.value(1), in.value(1)); break;
      case 13: input::set_presentation({in.value(100), in.value(100), in.value(1280), in.value(720)}); break;
      case 14: input::set_active((in.byte() & 1) != 0); break;
      case 15: call(input::bi_getkey, address(in)); break;
      case 16: {
        const std::uint32_t record = address(in);
        // The record is read back only when the built-in reports success; both axes must then lie
        // on the -1000..1000 scale.
        if (call(input::bi_getjoy, static_cast<std::uint32_t>(in.value(4)), record) == 1) {
          const auto x = static_cast<std::int32_t>(vm::load_word(record));
          const auto y = static_cast<std::int32_t>(vm::load_word(record + 4));
          fuzzing::check(x >= -1000 && x <= 1000 && y >= -1000 && y <= 1000);
        }
        break;
      }
      case 17: call(input::bi_getmouse, address(in)); break;
      case 18: call(input::bi_getpoint, address(in)); break;
      case 19: call(input::bi_cur_set, static_cast<std::uint32_t>(in.value(2))); break;
      case 20: {
        const std::uint32_t rect = address(in);
        // Writes up to four words before the clip call, stopping at the first inaccessible word
        // and skipping address 0, so bi_cur_clip also sees records that are partly written or
        // cannot be written.
        for (std::uint32_t i = 0; i < 4 && rect != 0 && vm::accessible(rect + 4 * i, 4); ++i)
          vm::store_word(rect + 4 * i, static_cast<std::uint32_t>(in.value(640)));
        call(input::bi_cur_clip, rect);
        break;
      }
      default: {
        // Setting the position must always succeed. With an active clip, the warped point must lie
        // inside it, with right and bottom excluded.
        fuzzing::check(call(input::bi_cur_setpos, static_cast<std::uint32_t>(in.value(640)),
                            static_cast<std::uint32_t>(in.value(480))) == 1);
        if (const std::optional<input::Rect> clip = input::client_clip())
          fuzzing::check(g_warped.x >= clip->left && g_warped.x < clip->right && g_warped.y >= clip->top &&
                         g_warped.y < clip->bottom);
        break;
      }
    }
  }
  return 0;
}
