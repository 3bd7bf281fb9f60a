// The graphics folder's mutable runtime state, in one object: the plane table and the page
// roles, the three palettes and the display's repaint hook, the inverse colour map, the blend
// settings and the fill runs' tier. Everything else the folder keeps is either built once and
// read-only afterwards (the blend tables, the multiply table, the blitters and the kernel
// tables with their installed overrides, the SIMD tier) or per-thread scratch space.
// Internal to graphics/; other subsystems use graphics.h's functions.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "graphics/graphics.h"

namespace vorane::graphics {

struct State {
  static constexpr std::int32_t kNoLink = -1;

  // planes.cpp: 1024 slots, each a plane (or none) and an attachment link naming another slot.
  std::array<std::unique_ptr<Plane>, kPlaneSlots> planes{};
  std::array<std::int32_t, kPlaneSlots> links = no_links();
  std::atomic<std::int32_t> view_page{0};
  std::atomic<std::int32_t> active_page{0};

  // palettes.cpp: entries 0x00RRGGBB; all zero until reset_palettes.
  std::array<std::uint32_t, 256> script_palette{};
  std::array<std::uint32_t, 256> display_palette{};
  std::array<SystemPaletteEntry, 256> system_palette{};
  std::atomic<RepaintHook> repaint_hook{nullptr};

  // colour_map.cpp: one cell per 5-5-5 colour, 0 until pal_map builds it.
  std::array<std::uint8_t, 32768> inverse_map{};

  // blend_modes.cpp: the color_mapping system variable and the MMX setting.
  std::atomic<std::int32_t> color_mapping{0};
  std::atomic<bool> mmx{true};

  // fill.cpp: the tier of the fill runs, -1 until first use (then simd_tier()).
  std::atomic<int> fill_tier{-1};

  // Back to the state of a fresh process, except the repaint hook, which belongs to the
  // display's start and stop: every plane and link freed, view and active page 0, the
  // palettes the 3-3-2 palette, the inverse colour map empty, color_mapping 0, MMX on, the
  // fill tier unchosen.
  void reset();

 private:
  static constexpr std::array<std::int32_t, kPlaneSlots> no_links() {
    std::array<std::int32_t, kPlaneSlots> links{};
    links.fill(kNoLink);
    return links;
  }
};

// The one instance.
State& state();

}  // namespace vorane::graphics
