// The plane table: slot rules of galloc, page planes surviving gfree and ginit, links naming
// slots, ginfo, gclip, the default colour tables and the colour-table transfers; the reset of
// everything graphics keeps.
#include <climits>

#include "graphics/fill_runs.h"
#include "graphics_fixture.h"

namespace vorane::graphics {
namespace {

using testing::GraphicsTest;
using testing::ScriptBlock;

class Planes : public GraphicsTest {};

TEST_F(Planes, GallocWithAVariableTakesTheHighestFreeSlotThenMinusOne) {
  ScriptBlock variable(4);
  // With a variable address, galloc writes back the slot it took: the highest free slot 1023, then
  // 1022.
  ASSERT_EQ(call(bi_galloc, {variable.address(), 2, 2, 8}), 1u);
  EXPECT_EQ(*variable.as<std::int32_t>(), 1023);
  ASSERT_EQ(call(bi_galloc, {variable.address(), 2, 2, 8}), 1u);
  EXPECT_EQ(*variable.as<std::int32_t>(), 1022);

  // Filling slots 0 to 1021 directly leaves none free, so the next galloc fails and stores -1.
  for (int slot = 0; slot < 1022; ++slot) ASSERT_EQ(call(bi_galloc, {slot, 1, 1, 32}), 1u);
  EXPECT_EQ(call(bi_galloc, {variable.address(), 2, 2, 8}), 0u);
  EXPECT_EQ(*variable.as<std::int32_t>(), -1);
}

TEST_F(Planes, RefusedSizesFailWithTheMessageAndLeaveTheSlotEmpty) {
  struct Case {
    std::int64_t width, height, bpp;
  };
  // Bad depths, empty and negative sides, pixel memory past 2 GiB or past the address space.
  const Case cases[] = {{10, 10, 0}, {10, 10, 2}, {10, 10, 12}, {10, 10, 64}, {0, 10, 24}, {10, 0, 24},
                        {-1, 10, 24}, {10, INT_MIN, 24}, {INT_MAX, 1, 32}, {65536, 65536, 32}, {46341, 46341, 8}};
  // 46341 by 46341 at 8 bpp is just past 2 GiB: the pitch rounds to 46344 bytes, and 46344 × 46341
  // exceeds 2^31. INT_MAX pixels wide at 32 bpp needs about 8 GiB.
  for (const Case& c : cases) {
    make(5, 4, 4, 8);  // a plane in the slot is freed by the failing galloc
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(bi_galloc, {5, c.width, c.height, c.bpp}), 0u) << c.width << "x" << c.height << "x" << c.bpp;
    // Every refused size prints both lines to stderr and leaves slot 5 empty.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vorane: a plane could not be made (out of memory or a bad size)\n"
              "ERROR : Error: CreatePlane : 仮想画面の作成に失敗しました。\n");
    EXPECT_EQ(plane(5), nullptr);
  }
  EXPECT_EQ(call(bi_galloc, {1024, 4, 4, 8}), 0u);  // neither a slot nor an accessible variable
}

TEST_F(Planes, PagePlanesSurviveGfreeAndGinitButLoseTheirLinks) {
  Plane& view = make(0, 8, 8, 24);
  Plane& active = make(3, 8, 8, 24);
  make(9, 8, 8, 24);
  // Slot 3 becomes the active page; slot 0 is the other page plane kept below.
  set_active_page(3);
  EXPECT_EQ(call(bi_gattach, {0, 9}), 1u);
  // gfree of slot 0 keeps its plane but drops its link to slot 9.
  EXPECT_EQ(call(bi_gfree, {0}), 1u);
  EXPECT_EQ(plane(0), &view);
  EXPECT_EQ(mask_plane(0), nullptr);

  EXPECT_EQ(call(bi_gattach, {3, 9}), 1u);
  // ginit frees slot 9, which is not a page, and keeps the active page's plane but clears its
  // link.
  EXPECT_EQ(call(bi_ginit, {}), 1u);
  EXPECT_EQ(plane(3), &active);
  EXPECT_EQ(plane(9), nullptr);
  EXPECT_EQ(mask_plane(3), nullptr);
  // Slots -1 and 1024 are outside the table.
  EXPECT_EQ(call(bi_gfree, {-1}), 0u);
  EXPECT_EQ(call(bi_gfree, {1024}), 0u);
}

TEST_F(Planes, LinksNameSlotsNotPlanes) {
  // A link can name an empty slot; the mask appears once slot 7 holds a plane and follows whatever
  // plane is there.
  EXPECT_EQ(call(bi_gattach, {3, 7}), 1u);
  EXPECT_EQ(mask_plane(3), nullptr);  // slot 7 is still empty
  Plane& first = make(7, 4, 4, 8);
  EXPECT_EQ(mask_plane(3), &first);
  Plane& second = make(7, 2, 2, 8);  // replacing the plane changes the mask, the link stays
  EXPECT_EQ(mask_plane(3), &second);
  EXPECT_EQ(call(bi_gfree, {7}), 1u);
  EXPECT_EQ(mask_plane(3), nullptr);
  make(7, 2, 2, 8);
  EXPECT_NE(mask_plane(3), nullptr);
  // gdetach clears the link; 1024 as the mask slot and -1 as the plane slot are refused.
  EXPECT_EQ(call(bi_gdetach, {3}), 1u);
  EXPECT_EQ(mask_plane(3), nullptr);
  EXPECT_EQ(call(bi_gattach, {3, 1024}), 0u);
  EXPECT_EQ(call(bi_gattach, {-1, 3}), 0u);
  EXPECT_EQ(call(bi_gdetach, {-1}), 0u);
}

TEST_F(Planes, GinfoOfAPlaneAndOfAnEmptySlot) {
  Plane& p = make(2, 640, 480, 24);
  ScriptBlock info(24);
  // The words hold width, height, bit depth, the address of the last stored row, the signed row
  // step and the header address plus 40.
  EXPECT_EQ(call(bi_ginfo, {2, info.address()}), 1u);
  const std::uint32_t* w = info.as<std::uint32_t>();
  EXPECT_EQ(w[0], 640u);
  EXPECT_EQ(w[1], 480u);
  EXPECT_EQ(w[2], 24u);
  // At 24 bpp a 640-pixel row is 1920 bytes; the first reported row lies 479 rows into the pixel
  // memory, and rows step back by 1920.
  EXPECT_EQ(w[3], vm::addr(p.bits) + 479u * 1920u);
  EXPECT_EQ(static_cast<std::int32_t>(w[4]), -1920);
  EXPECT_EQ(w[5], p.record->header + 40);
  // size_image is the full 480 × 1920 = 921600 bytes.
  EXPECT_EQ(p.header->size_image, 480u * 1920u);

  // An empty slot still returns 1 and sets all six words to 0; a null info address also returns 1.
  EXPECT_EQ(call(bi_ginfo, {600, info.address()}), 1u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i], 0u);
  EXPECT_EQ(call(bi_ginfo, {2, 0}), 1u);
}

TEST_F(Planes, PitchAndDefaultColourTables) {
  struct Case {
    int width, bpp, pitch, colours;
  };
  // Rows round up to 4 bytes: 33 pixels at 1 bpp take 5 bytes, stored as 8; 5 pixels at 24 bpp
  // take 15, stored as 16. Only depths up to 8 get a table, of 2, 16 or 256 entries.
  for (const Case& c : {Case{1, 1, 4, 2}, Case{33, 1, 8, 2}, Case{9, 4, 8, 16}, Case{5, 8, 8, 256}, Case{3, 16, 8, 0},
                        Case{3, 24, 12, 0}, Case{5, 24, 16, 0}, Case{3, 32, 12, 0}}) {
    Plane& p = make(1, c.width, 2, c.bpp);
    EXPECT_EQ(p.pitch, c.pitch) << c.width << "x" << c.bpp;
    EXPECT_EQ(p.colour_count, c.colours);
    EXPECT_EQ(p.header->colours_used, static_cast<std::uint32_t>(c.colours));
    EXPECT_EQ(p.header->bit_count, c.bpp);
  }
  const Plane& one = make(1, 1, 1, 1);
  EXPECT_EQ(one.colours[0], 0x000000u);
  EXPECT_EQ(one.colours[1], 0xFFFFFFu);
  const Plane& four = make(2, 1, 1, 4);
  const std::uint32_t expected4[] = {0x000000, 0x00007F, 0x007F00, 0x007F7F, 0x7F0000, 0x7F007F, 0x7F7F00, 0x7F7F7F,
                                     0xFFFFFF, 0xFFFF7E, 0xFF7EFF, 0xFF7E7E, 0x7EFFFF, 0x7EFF7E, 0x7E7EFF, 0x7E7E7E};
  // Entry 8 has intensity 1 and no channel bits: levels 2 = 255.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(four.colours[i], expected4[i]) << i;
  const Plane& eight = make(3, 1, 1, 8);
  EXPECT_EQ(eight.colours[0], 0x000000u);
  // Red 5 of 7, green 3 of 7 and blue 2 of 3 of 255, truncated: 182, 109 and 170.
  EXPECT_EQ(eight.colours[0b101'011'10], (182u << 16) | (109u << 8) | 170u);
  EXPECT_EQ(eight.colours[255], 0xFFFFFFu);
}

TEST_F(Planes, GclipOrdersAndLimitsTheRectangle) {
  make(1, 100, 50, 8);
  ScriptBlock rect(16);
  struct Case {
    Rect given, expected;
  };
  // Reversed corners are swapped and edges are limited to the plane: {60, 40, 20, 10} becomes {20,
  // 10, 60, 40}, and INT_MIN or INT_MAX edges become 0 or the plane's size.
  const Case cases[] = {{{-10, -10, 10000, 10000}, {0, 0, 100, 50}},
                        {{60, 40, 20, 10}, {20, 10, 60, 40}},
                        {{INT_MAX, INT_MIN, INT_MIN, INT_MAX}, {0, 0, 100, 50}},
                        {{5, 6, 7, 8}, {5, 6, 7, 8}}};
  for (const Case& c : cases) {
    *rect.as<Rect>() = c.given;
    EXPECT_EQ(call(bi_gclip, {1, rect.address()}), 1u);
    const Rect r = plane(1)->record->clip;
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
  // A null rectangle restores the whole plane, right edge 100; an empty slot returns 0.
  EXPECT_EQ(call(bi_gclip, {1, 0}), 1u);
  EXPECT_EQ(plane(1)->record->clip.right, 100);
  EXPECT_EQ(call(bi_gclip, {2, 0}), 0u);
}

TEST_F(Planes, ColourTableTransfers) {
  make(1, 4, 4, 4);
  make(2, 4, 4, 24);
  ScriptBlock buffer(4 * 300);
  std::uint32_t* words = buffer.as<std::uint32_t>();
  struct Case {
    std::int64_t slot, first, count, result;
  };
  // Script palette (slot −1) stops after entry 255; a 4-bit table at its 16 entries.
  const Case reads[] = {{-1, 250, 10, 6}, {-1, 0, 300, 256}, {-1, 256, 1, 0}, {-1, 0, 0, 0}, {-1, 0, -5, 0},
                        {1, 14, 5, 2},   {1, 16, 1, 0},     {2, 0, 1, 0},     {3, 0, 1, 0},   {1, -1, 1, 0}};
  // Slot 1 is 4-bit with 16 entries, so reading 5 from entry 14 returns 2. The 24-bit slot 2, the
  // empty slot 3, a negative first entry and counts of 0 or below all return 0.
  for (const Case& c : reads)
    EXPECT_EQ(call(bi_ggetpal, {c.slot, c.first, c.count, buffer.address()}), static_cast<std::uint32_t>(c.result))
        << c.slot << " " << c.first << " " << c.count;
  // Entry 15 of the default 4-bit table is 0x7E7E7E.
  EXPECT_EQ(call(bi_ggetpal, {1, 15, 1, buffer.address()}), 1u);
  EXPECT_EQ(words[0], 0x7E7E7Eu);

  words[0] = 0x123456;
  words[1] = 0x654321;
  // Writes are cut the same way: 5 words from entry 14 set only 14 and 15, and 2 words from script
  // entry 255 set only 255.
  EXPECT_EQ(call(bi_gsetpal, {1, 14, 5, buffer.address()}), 2u);
  EXPECT_EQ(plane(1)->colours[14], 0x123456u);
  EXPECT_EQ(plane(1)->colours[15], 0x654321u);
  EXPECT_EQ(call(bi_gsetpal, {-1, 255, 2, buffer.address()}), 1u);
  EXPECT_EQ(script_palette()[255], 0x123456u);
  EXPECT_EQ(call(bi_gsetpal, {-1, 0, 2, 16}), 0u);  // an unreadable source copies nothing
}

TEST_F(Planes, StartMakesAClearedPageZeroAndShutdownFreesThePages) {
  make(0, 2, 2, 8);
  script_palette()[3] = 0x123456;
  // start replaces the plane made in slot 0, resets the script palette from the display palette,
  // and with multi_threading off leaves one row worker.
  ASSERT_TRUE(start({.width = 64, .height = 48, .depth = 32, .multi_threading = false}));
  const Plane* page = plane(0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->width, 64);
  EXPECT_EQ(page->height, 48);
  EXPECT_EQ(page->bpp, 32);
  EXPECT_EQ(view_page(), 0);
  EXPECT_EQ(active_page(), 0);
  EXPECT_EQ(script_palette()[3], display_palette()[3]);
  EXPECT_EQ(platform::row_worker_count(), 1);
  // Column 63 of every row reads 0, so the new page is cleared.
  for (int y = 0; y < 48; ++y) EXPECT_EQ(read_pixel(*page, 63, y), 0u);
  make(5, 2, 2, 8);
  shutdown();
  EXPECT_EQ(plane(0), nullptr);
  EXPECT_NE(plane(5), nullptr);  // only the page slots are emptied

  ::testing::internal::CaptureStderr();
  // Depth 7 fails with the same two lines and leaves slot 0 empty.
  EXPECT_FALSE(start({.width = 64, .height = 48, .depth = 7}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vorane: a plane could not be made (out of memory or a bad size)\n"
              "ERROR : Error: CreatePlane : 仮想画面の作成に失敗しました。\n");
  EXPECT_EQ(plane(0), nullptr);
}

TEST_F(Planes, ConvertingCopyGoesThroughTheSourceColours) {
  Plane& indexed = make(1, 3, 1, 8);
  indexed.bits[0] = 0b111'000'00;  // red in the 3-3-2 table
  indexed.bits[1] = 0b000'111'00;
  indexed.bits[2] = 0b000'000'11;
  Plane& wide = make(2, 4, 2, 32);
  // The 10 × 10 request is cut to the 3 source pixels and to the destination, so only pixels 1 to
  // 3 of row 1 change and pixel 0 stays 0.
  EXPECT_TRUE(convert_copy(wide, 1, 1, 10, 10, indexed, 0, 0));  // clipped to both planes
  EXPECT_EQ(read_pixel(wide, 1, 1), 0xFF0000u);
  EXPECT_EQ(read_pixel(wide, 2, 1), 0x00FF00u);
  EXPECT_EQ(read_pixel(wide, 3, 1), 0x0000FFu);
  EXPECT_EQ(read_pixel(wide, 0, 1), 0u);

  // Into an indexed plane: the nearest entry of its own table.
  Plane& mono = make(3, 4, 1, 1);
  Plane& shades = make(4, 2, 1, 24);
  // In the 1-bit default table grey 200 is nearer white and grey 40 nearer black, so pixel 1 gets
  // 1 and pixel 2 gets 0: bits 0b0100'0000, with the first pixel in the top bit.
  shades.bits[0] = shades.bits[1] = shades.bits[2] = 200;
  shades.bits[3] = shades.bits[4] = shades.bits[5] = 40;
  EXPECT_TRUE(convert_copy(mono, 1, 0, 2, 1, shades, 0, 0));
  EXPECT_EQ(mono.bits[0], 0b0100'0000);

  Plane& high = make(5, 2, 1, 16);
  EXPECT_TRUE(convert_copy(high, 0, 0, 2, 1, shades, 0, 0));
  // 200 is 0b11001000, whose top five bits are 25; reading the pixel back gives 206, 0xCE.
  EXPECT_EQ(read_pixel(high, 0, 0), 0xCECECEu);  // 200 keeps its top 5 bits, widened again
  // Destination x 2 is past a 2-wide plane, and INT_MIN with width INT_MAX ends at -1, so neither
  // call copies anything.
  EXPECT_FALSE(convert_copy(high, 2, 0, 1, 1, shades, 0, 0));
  EXPECT_FALSE(convert_copy(high, INT_MIN, 0, INT_MAX, 1, shades, 0, 0));
}

// reset() undoes every kind of change a run makes, and leaves the display's repaint hook.
TEST_F(Planes, ResetRestoresTheStateARunStartsFrom) {
  // A static counter lets a lambda with no captures count repaints.
  static int repaints = 0;
  set_repaint_hook([] { ++repaints; });
  make(0, 4, 4, 8);
  make(7, 2, 2, 32);
  // Before reset the test sets a link, puts both pages on slot 7, changes both palettes, edits the
  // inverse map, sets colour mapping 1, turns mmx off and selects the scalar fill tier.
  ASSERT_EQ(call(bi_gattach, {7, 0}), 1u);
  set_view_page(7);
  set_active_page(7);
  script_palette()[5] = display_palette()[5] = 0x123456;
  call(bi_pal_change, {});
  inverse_colour_map()[100] = 9;
  set_color_mapping(1);
  set_mmx(false);
  detail::set_fill_tier(SimdTier::scalar);

  reset();
  // reset empties slots 0 and 7, drops the link, puts both pages back on 0 and restores each other
  // setting.
  for (int slot : {0, 7}) EXPECT_EQ(plane(slot), nullptr) << slot;
  EXPECT_EQ(mask_plane(7), nullptr);
  EXPECT_EQ(view_page(), 0);
  EXPECT_EQ(active_page(), 0);
  EXPECT_EQ(script_palette()[5], display_palette()[5]);
  EXPECT_EQ(display_palette()[5], 0x002455u);  // 3-3-2: red 0, green 1/7, blue 1/3
  EXPECT_EQ(system_palette()[5].blue, 0x55);
  EXPECT_EQ(inverse_colour_map()[100], 0);
  EXPECT_EQ(color_mapping(), 0);
  EXPECT_TRUE(mmx());
  EXPECT_EQ(detail::fill_tier(), simd_tier());

  make(0, 2, 2, 8);  // the hook still repaints an 8-bit view page
  // The hook set before reset still counts one repaint for an 8-bit view page.
  const int before = repaints;
  call(bi_pal_change, {});
  EXPECT_EQ(repaints, before + 1);
}

}  // namespace
}  // namespace vorane::graphics
