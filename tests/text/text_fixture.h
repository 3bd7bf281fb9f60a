// Shared by the text tests: a clean plane table, palettes and font slots, font definitions
// written into slots, and built-in calls with argument words in script memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "platform/platform.h"
#include "support/script_fixture.h"
#include "text/text.h"

namespace vorane::text::testing {

class TextTest : public testing_support::ScriptTest {
 protected:
  void SetUp() override {
    platform::configure_row_workers(1);
    graphics::clear_plane_table();
    graphics::reset_palettes();
    text::start();
  }
  void TearDown() override {
    text::stop();
    graphics::clear_plane_table();
    platform::configure_row_workers(0);
  }

  static Plane& make(int slot, int width, int height, int bpp) {
    graphics::set_plane(slot, graphics::create_plane(width, height, bpp));
    return *graphics::plane(slot);
  }
  static FontDefinition definition(std::int32_t height, std::uint32_t style = 0, std::int32_t rotation = 0,
                                   const char* face = kDefaultFace) {
    FontDefinition d{};
    std::strncpy(d.face, face, sizeof d.face);
    d.height = height;
    d.rotation = rotation;
    d.style = style;
    return d;
  }
  // Puts a definition into a slot through font_set.
  void set_font(int slot, const FontDefinition& d) {
    const std::uint32_t address = block(sizeof d);
    vm::write_bytes(address, &d, sizeof d);
    ASSERT_EQ(call(bi_font_set, {static_cast<std::uint32_t>(slot), address}), 1u);
  }
  std::uint32_t gtext(int plane, std::int32_t x, std::int32_t y, std::uint32_t colour, std::string_view s) {
    return call(bi_gtext, {static_cast<std::uint32_t>(plane), static_cast<std::uint32_t>(x),
                           static_cast<std::uint32_t>(y), colour, text(s)});
  }
  static std::vector<std::uint8_t> pixels(const Plane& p) {
    const std::size_t bytes = static_cast<std::size_t>(p.pitch) * static_cast<std::size_t>(p.height);
    return {p.bits, p.bits + bytes};
  }
};

}  // namespace vorane::text::testing
