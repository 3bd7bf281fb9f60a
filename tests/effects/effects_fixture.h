// Shared by the effects tests: a clean plane table and effect state, planes of random content
// and random geometry, built-in calls with argument words in script memory, and whole-plane
// comparisons that name the first differing byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "reference.h"

namespace vorane::effects::testing {

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vm::init_address_space();
    runtime::build_angle_tables();
    platform::configure_reporter({.error_level = 0});
    platform::configure_row_workers(1);
    graphics::clear_plane_table();
    graphics::reset_palettes();
    effects::reset();
  }
  void TearDown() override {
    effects::reset();
    graphics::clear_plane_table();
    for (std::uint32_t b : blocks_) vm::free(b);
    platform::configure_row_workers(0);
    platform::configure_reporter({});
  }

  std::uint32_t call(vm::BuiltinHandler handler, const std::vector<std::int64_t>& words) {
    const std::uint32_t block = scratch(static_cast<std::uint32_t>(4 * words.size() + 4));
    std::uint32_t at = block;
    for (std::int64_t w : words) vm::store_word(at, static_cast<std::uint32_t>(w)), at += 4;
    return handler(vm::Args(block));
  }
  // A zero-filled script block freed after the test.
  std::uint32_t scratch(std::uint32_t size) {
    blocks_.push_back(vm::alloc(size, true));
    return blocks_.back();
  }
  std::uint32_t rect_arg(const Rect& r) {
    const std::uint32_t a = scratch(sizeof r);
    std::memcpy(vm::ptr(a), &r, sizeof r);
    return a;
  }

  static Plane& make(int slot, int width, int height, int bpp) {
    graphics::set_plane(slot, graphics::create_plane(width, height, bpp));
    Plane* p = graphics::plane(slot);
    if (!p) throw std::runtime_error("no plane");
    return *p;
  }
  static void randomise(Plane& p, std::mt19937& rng) {
    for (std::int64_t i = 0; i < std::int64_t{p.pitch} * p.height; ++i) p.bits[i] = static_cast<std::uint8_t>(rng());
  }
  static void restore(Plane& p, const reference::Image& image) { std::memcpy(p.bits, image.bits.data(), image.bits.size()); }

  // A rectangle around [0, size), sometimes reaching past it, now and then empty.
  static Rect random_rect(std::mt19937& rng, int width, int height) {
    auto span = [&](int size, std::int32_t& lo, std::int32_t& hi) {
      lo = static_cast<std::int32_t>(rng() % (size + 4)) - 2;
      hi = lo + static_cast<std::int32_t>(rng() % (size + 3));
    };
    Rect r;
    span(width, r.left, r.right);
    span(height, r.top, r.bottom);
    return r;
  }
  static void random_clip(Plane& p, std::mt19937& rng) {
    if (rng() % 2) p.record->clip = random_rect(rng, p.width, p.height);
  }
  static int random_depth(std::mt19937& rng) { return 8 * static_cast<int>(1 + rng() % 4); }
  static int odd_side(std::mt19937& rng) { return static_cast<int>(1 + rng() % 37); }

  // Where the plane and the image first differ, or "" when they agree.
  static std::string first_difference(const Plane& p, const reference::Image& image) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.pitch; ++x) {
        const std::uint8_t got = p.row(y)[x], want = image.bits[static_cast<std::size_t>(p.height - 1 - y) * p.pitch + x];
        if (got != want) {
          std::ostringstream out;
          out << "pixel (" << x / (p.bpp / 8) << ", " << y << ") byte " << x % (p.bpp / 8) << " of " << p.width << "x"
              << p.height << "x" << p.bpp << ": got " << int(got) << ", reference " << int(want);
          return out.str();
        }
      }
    return "";
  }

 private:
  std::vector<std::uint32_t> blocks_;
};

}  // namespace vorane::effects::testing
