// Shared by the sprite tests: a 32-bit page in slot 0, sprite records made, built-ins called
// with argument words in script memory, and the records seen through their addresses.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/platform.h"
#include "sprites/sprites.h"
#include "sprites/state.h"
#include "support/script_fixture.h"

namespace vorane::sprites::testing {

class SpriteTest : public testing_support::ScriptTest {
 protected:
  SpriteTest() {
    EXPECT_TRUE(graphics::build_blend_tables());
    graphics::clear_plane_table();
    graphics::set_active_page(0);
    graphics::set_view_page(0);
    make_plane(0, 160, 120, 32);
    EXPECT_TRUE(start({.smoothing = 1}));
    platform::set_message_sink([](std::string_view, std::string_view text, const platform::MessageStyle&) {
      g_messages += std::string(text) + "\n";
      return platform::MessageAnswer::ok;
    });
    platform::configure_reporter({.error_level = 1});
    g_messages.clear();
  }
  ~SpriteTest() override {
    stop();
    graphics::clear_plane_table();
    platform::configure_reporter({});
    platform::set_message_sink(nullptr);
  }

  static graphics::Plane& make_plane(int slot, int width, int height, int bpp) {
    graphics::set_plane(slot, graphics::create_plane(width, height, bpp));
    return *graphics::plane(slot);
  }
  // A 32-bit plane of random pixels, row by row from the generator.
  static graphics::Plane& make_random_plane(int slot, int width, int height, std::mt19937& random) {
    graphics::Plane& p = make_plane(slot, width, height, 32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint32_t v = random();
        std::memcpy(p.row(y) + 4 * x, &v, 4);
      }
    return p;
  }
  static SpriteRecord& rec(std::uint32_t address) { return *vm::ptr<SpriteRecord>(address); }
  static HitEntry& hit(std::uint32_t address) { return *vm::ptr<HitEntry>(address); }
  // A rectangle in script memory.
  std::uint32_t rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    const std::uint32_t address = block(16);
    const Rect value{l, t, r, b};
    vm::write_bytes(address, &value, sizeof value);
    return address;
  }
  static std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }
  // sp_set(layer, state 2, x, y, plane, src or whole plane, no blend).
  std::uint32_t sprite(int layer, std::int32_t x, std::int32_t y, int plane, std::uint32_t src = 0) {
    return call(bi_sp_set, {u(layer), 2, u(x), u(y), u(plane), src, 0});
  }
  // The sprites of a layer in list order, following the records' mirrored links.
  static std::vector<std::uint32_t> layer_order(int layer) {
    std::vector<std::uint32_t> order;
    for (std::uint32_t at = rec(layer_head_address(layer)).next; at != 0; at = rec(at).next) order.push_back(at);
    return order;
  }

  // How many rectangles the dirty list holds.
  static int detail_count() { return detail::g_state.dirty.count(); }

  static inline std::string g_messages;
};

}  // namespace vorane::sprites::testing
