// Random sequences of sprite, hit and dirty-list built-ins, with random bytes written into the
// records and entries between calls as scripts may: scribbled layers, shifts, states, planes,
// source rectangles, scales, angles, modes and links must stay harmless. Sprite and entry
// arguments come from the pool, the spare, misaligned and wild addresses.
#include <vector>

#include "fuzz_input.h"
#include "graphics/graphics.h"
#include "sprites/sprites.h"

using namespace vorane;

namespace {

// Scratch blocks in VM memory, allocated once by the static initializer and reused by every input:
// call writes arguments into g_args, rect_arg writes four words into g_rect, and blend_arg writes
// twelve bytes into g_blend.
std::uint32_t g_args = 0, g_rect = 0, g_blend = 0;

// Stores each word at 4-byte steps from g_args and passes that block to the handler. The block is
// 64 bytes, so at most 16 words fit; the longest call here passes seven.
std::uint32_t call(vm::BuiltinHandler handler, std::initializer_list<std::uint32_t> words) {
  std::uint32_t at = g_args;
  for (const std::uint32_t w : words) vm::store_word(at, w), at += 4;
  return handler(vm::Args(g_args));
}

// Slot 0 is 48×32 at 32 bits, matching the value(48) and value(32) coordinates used below. Slots 1
// to 5 grow by 3×2 each, from 10×7 to 22×15, so depths[0] is never read.
void make_planes() {
  const int depths[] = {32, 32, 32, 8, 24, 16};
  graphics::set_plane(0, graphics::create_plane(48, 32, 32));
  for (int slot = 1; slot < 6; ++slot) graphics::set_plane(slot, graphics::create_plane(7 + 3 * slot, 5 + 2 * slot, depths[slot]));
}

// A sprite or hit address: mostly one in the pool, sometimes the spare, misaligned or wild.
std::uint32_t sprite_arg(fuzzing::Input& in) {
  // Three of the six cases pick one of 24 pool records. Case 1 adds 0 to 3 bytes to one of the
  // first eight records, so the address can be misaligned.
  switch (in.byte() % 6) {
    case 0: return sprites::spare_address();
    case 1: return sprites::sprite_address(in.byte() % 8) + in.byte() % 4;
    case 2: return in.word();
    default: return sprites::sprite_address(in.byte() % 24);
  }
}
std::uint32_t hit_arg(fuzzing::Input& in) {
  // One byte value in five gives a raw word; otherwise one of 16 hit entries.
  return in.byte() % 5 == 0 ? in.word() : sprites::hit_address(in.byte() % 16);
}
std::uint32_t rect_arg(fuzzing::Input& in) {
  // A quarter of the time there is no filled rectangle: null or a raw word. Otherwise all four
  // words, y values included, come from value(48).
  if (in.byte() % 4 == 0) return in.byte() % 2 ? 0 : in.word();
  for (int i = 0; i < 4; ++i) vm::store_word(g_rect + 4 * i, static_cast<std::uint32_t>(in.value(48)));
  return g_rect;
}
std::uint32_t blend_arg(fuzzing::Input& in) {
  // A third of calls pass 0. Otherwise the twelve bytes are random except the first, which is then
  // forced below 40.
  if (in.byte() % 3 == 0) return 0;
  for (int i = 0; i < 12; ++i) *vm::ptr<std::uint8_t>(g_blend + i) = in.byte();
  *vm::ptr<std::uint8_t>(g_blend) = in.byte() % 40;
  return g_blend;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Runs once per process. If sprites::start fails, every input returns at the check below.
  static const bool ready = [] {
    vm::init_address_space();
    graphics::build_blend_tables();
    g_args = vm::alloc(64, true);
    g_rect = vm::alloc(16, true);
    g_blend = vm::alloc(12, true);
    make_planes();
    return sprites::start({.smoothing = 1});
  }();
  if (!ready) return 0;
  fuzzing::Input in(data, size);
  call(sprites::bi_sp_init, {0xFFFFFFFFu});
  call(sprites::bi_sp_setbg, {in.byte() % 3 == 0 ? 1024u : 1u});
  call(sprites::bi_sp_flag, {in.byte()});
  // The 400-step cap bounds a run however long the input is.
  for (int steps = 0; !in.empty() && steps < 400; ++steps) {
    // Cases 0–1, 2–3 and 8–9 share a body, so sp_set, record scribbles and sp_draw come up twice
    // as often as the other calls.
    switch (in.byte() % 24) {
      case 0:
      case 1:
        call(sprites::bi_sp_set, {in.byte() % 34u, in.byte() % 4u, static_cast<std::uint32_t>(in.value(48)),
                                  static_cast<std::uint32_t>(in.value(32)), in.byte() % 8u, rect_arg(in), blend_arg(in)});
        break;
      case 2:
      case 3: {
        // Scribbles into a record: any field, links and computed ones included.
        const std::uint32_t at = sprites::sprite_address(in.byte() % 24) + in.byte() % 144;
        const int n = 1 + in.byte() % 8;
        // Writes stop at sprite_address(24), so a scribble starting near the end of record 23 is
        // cut short there.
        for (int i = 0; i < n && at + i < sprites::sprite_address(24); ++i) *vm::ptr<std::uint8_t>(at + i) = in.byte();
        break;
      }
      case 4: {
        // One byte anywhere in the first 44 bytes of one of 16 hit entries.
        const std::uint32_t at = sprites::hit_address(in.byte() % 16) + in.byte() % 44;
        *vm::ptr<std::uint8_t>(at) = in.byte();
        break;
      }
      case 5: call(sprites::bi_sp_reset, {sprite_arg(in)}); break;
      case 6: call(sprites::bi_sp_link, {sprite_arg(in), sprite_arg(in)}); break;
      case 7: call(sprites::bi_sp_unlink, {sprite_arg(in)}); break;
      case 8:
      case 9: call(sprites::bi_sp_draw, {in.word(), in.byte() % 2 ? g_rect : in.word()}); break;
      case 10: call(sprites::bi_sp_sort, {in.word(), in.byte()}); break;
      case 11: call(sprites::bi_sp_org, {in.word(), static_cast<std::uint32_t>(in.value(48)), static_cast<std::uint32_t>(in.value(32))}); break;
      case 12: call(sprites::bi_sp_redraw, {in.word()}); break;
      case 13: call(sprites::bi_sp_bgorg, {static_cast<std::uint32_t>(in.value(48)), static_cast<std::uint32_t>(in.value(32))}); break;
      case 14: call(sprites::bi_sp_rect, {sprite_arg(in), in.byte() % 2 ? g_rect : in.word()}); break;
      case 15: call(sprites::bi_sp_init, {in.byte() % 4 == 0 ? 0xFFFFFFFFu : in.word()}); break;
      case 16: call(sprites::bi_hit_set, {in.byte() % 34u, in.word(), in.byte() % 2 ? 0 : sprite_arg(in), rect_arg(in), in.word()}); break;
      case 17: call(sprites::bi_hit_reset, {hit_arg(in)}); break;
      case 18: call(sprites::bi_hit_check, {hit_arg(in)}); break;
      case 19: call(sprites::bi_hit_rect, {rect_arg(in), in.word()}); break;
      case 20: call(sprites::bi_hit_point, {static_cast<std::uint32_t>(in.value(48)), static_cast<std::uint32_t>(in.value(32)), in.word()}); break;
      case 21: call(sprites::bi_drt_set, {rect_arg(in)}); break;
      case 22: call(sprites::bi_drt_copy, {in.byte() % 7u, static_cast<std::uint32_t>(in.value(48)), static_cast<std::uint32_t>(in.value(32)), in.byte() % 7u, rect_arg(in)}); break;
      // The same setbg choice as at the start, but the other value ranges over 0 to 6 instead of
      // being 1.
      default: call(sprites::bi_sp_setbg, {in.byte() % 3 == 0 ? 1024u : in.byte() % 7u}); break;
    }
  }
  return 0;
}
