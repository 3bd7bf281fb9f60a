// The display: viewport arithmetic, the full-screen display mode, vpage/apage/update/setorg,
// the view page converted to texels at every depth, the whole upload after a reset, and
// screenshots.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <filesystem>

#include "display/display.h"
#include "graphics/graphics_fixture.h"
#include "support/temp_dir.h"

namespace vorane::display {
namespace {

using graphics::testing::ScriptBlock;

TEST(Viewport, FullScreenKeepsTheAspectWithBoxes) {
  const Size logical{1280, 720};
  struct Case {
    bool full_screen, fixed;
    Size desktop;
    Viewport expected;
  };
  const Case cases[] = {
      {true, true, {1920, 1200}, {0, 60, 1920, 1080}},   // letter boxes
      {true, true, {1920, 1440}, {0, 180, 1920, 1080}},
      {true, true, {2560, 1080}, {320, 0, 1920, 1080}},  // pillar boxes
      {true, true, {1920, 1080}, {0, 0, 1920, 1080}},
      {true, false, {1920, 1200}, {0, 0, 1920, 1200}},   // stretched without a fixed ratio
      {false, true, {1000, 700}, {0, 0, 1000, 700}},     // windowed: the whole client area
  };
  for (const Case& c : cases)
    EXPECT_EQ(viewport(c.full_screen, c.fixed, c.desktop, c.desktop, logical), c.expected)
        << c.desktop.width << "x" << c.desktop.height;
}

TEST(Viewport, ScalingModesPlaceThePicture) {
  struct Case {
    const char* name;
    Scaling scaling;
    Size logical, area;
    Viewport fitted, expected;
  };
  const Case cases[] = {
      {"linear keeps the fitted viewport", Scaling::linear, {1280, 720}, {1920, 1200}, {0, 60, 1920, 1080}, {0, 60, 1920, 1080}},
      {"nearest too", Scaling::nearest, {1280, 720}, {1920, 1200}, {0, 60, 1920, 1080}, {0, 60, 1920, 1080}},
      {"integer: 1x in 1920x1200", Scaling::integer, {1280, 720}, {1920, 1200}, {0, 60, 1920, 1080}, {320, 240, 1280, 720}},
      {"integer: 3x in 4K", Scaling::integer, {1280, 720}, {3840, 2160}, {0, 0, 3840, 2160}, {0, 0, 3840, 2160}},
      {"integer: 2x, boxes all round", Scaling::integer, {640, 480}, {1920, 1080}, {240, 0, 1440, 1080}, {320, 60, 1280, 960}},
      {"integer: odd space splits down", Scaling::integer, {320, 200}, {1001, 601}, {0, 0, 1001, 601}, {20, 0, 960, 600}},
      {"integer: smaller than 1x shrinks as fitted", Scaling::integer, {1280, 720}, {1000, 700}, {0, 68, 1000, 563}, {0, 68, 1000, 563}},
      {"integer: an empty screen", Scaling::integer, {0, 0}, {800, 600}, {0, 0, 800, 600}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(scaled_viewport(c.scaling, c.fitted, c.area, c.logical), c.expected) << c.name;
}

TEST(Viewport, HiDpiRescalesBetweenPointsAndPixels) {
  // A window of 1280 × 720 points on a display of density 2 draws in 2560 × 1440 pixels.
  EXPECT_EQ(rescale({320, 60, 640, 360}, {1280, 720}, {2560, 1440}), (Viewport{640, 120, 1280, 720}));
  EXPECT_EQ(rescale({640, 120, 1280, 720}, {2560, 1440}, {1280, 720}), (Viewport{320, 60, 640, 360}));
  // Density 1.5: edges truncate, so the far edge is where the next box would start.
  EXPECT_EQ(rescale({1, 1, 3, 3}, {100, 100}, {150, 150}), (Viewport{1, 1, 5, 5}));
  EXPECT_EQ(rescale({1, 2, 3, 4}, {100, 100}, {100, 100}), (Viewport{1, 2, 3, 4}));
  EXPECT_EQ(rescale({1, 2, 3, 4}, {0, 0}, {100, 100}), (Viewport{1, 2, 3, 4}));
}

TEST(Viewport, FullScreenModeIsTheSmallestThatHoldsTheScreen) {
  const std::vector<Size> modes = {{800, 600}, {1920, 1080}, {1280, 1024}, {1280, 720}, {1600, 900}, {1366, 768}};
  // 1920×1080 qualifies first, 1280×1024 is smaller both ways and replaces it; 1280×720 is
  // not narrower than that, so it does not.
  const std::optional<Size> mode = choose_full_screen_mode(modes, {1280, 720});
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->width, 1280);
  EXPECT_EQ(mode->height, 1024);
  const std::optional<Size> first = choose_full_screen_mode({{1366, 768}, {1280, 1024}}, {1280, 720});
  EXPECT_EQ(first->width, 1366);
  EXPECT_FALSE(choose_full_screen_mode({{800, 600}}, {1280, 720}));
}

int g_shows = 0;
void count_show() { ++g_shows; }

class DisplayTest : public graphics::testing::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_TRUE(graphics::build_blend_tables());
    ASSERT_TRUE(start({.logical = {8, 4}, .accelerated = true, .fixed_aspect_ratio = true, .screenshot_dir = {}}));
    g_shows = 0;
    set_show_hook(count_show);
  }
  void TearDown() override {
    set_show_hook(nullptr);
    stop();
    GraphicsTest::TearDown();
  }
  static std::uint32_t texel(int x, int y) {
    std::uint32_t value;
    std::memcpy(&value, texels() + y * texel_pitch() + 4 * x, 4);
    return value;
  }
  // update with a rectangle in script memory.
  static std::uint32_t update_rect(graphics::Rect r) {
    ScriptBlock block(16);
    std::memcpy(block.as<graphics::Rect>(), &r, sizeof r);
    return call(bi_update, {block.address()});
  }
};

TEST_F(DisplayTest, PagesRefuseBadSlotsAndUpdateChecksTheRectangle) {
  make(0, 8, 4, 32);
  make(3, 8, 4, 32);
  EXPECT_EQ(call(bi_vpage, {1024}), 0u);
  EXPECT_EQ(call(bi_vpage, {-1}), 0u);
  EXPECT_EQ(call(bi_vpage, {5}), 0u);  // empty: refused quietly
  EXPECT_EQ(call(bi_apage, {1024}), 0u);
  EXPECT_EQ(graphics::view_page(), 0);
  EXPECT_EQ(call(bi_vpage, {3}), 1u);
  EXPECT_EQ(call(bi_apage, {3}), 1u);
  EXPECT_EQ(graphics::view_page(), 3);
  EXPECT_EQ(graphics::active_page(), 3);
  EXPECT_EQ(call(bi_setorg, {123, -7}), 1u);

  EXPECT_EQ(update_rect({8, 0, 20, 4}), 0u);  // wholly outside the logical screen
  EXPECT_EQ(update_rect({-5, -5, 0, 10}), 0u);
  EXPECT_EQ(g_shows, 0);
  EXPECT_EQ(update_rect({7, 3, 100, 100}), 1u);
  EXPECT_EQ(call(bi_update, {0}), 1u);
  EXPECT_EQ(g_shows, 2);
}

TEST_F(DisplayTest, EveryDepthBecomesTexels) {
  struct Case {
    int bpp;
    std::uint32_t pixel;     // first pixel's bytes, little-endian
    std::uint32_t expected;  // its texel; 24-bit leaves the fourth byte as the 32-bit page set it
  };
  const Case cases[] = {
      {32, 0xAA112233u, 0xAA112233u},
      {24, 0x00445566u, 0xAA445566u},
      {16, 0x7C00u, 0x00FF0000u},  // pure red through the 5-5-5 expansion
      {8, 200u, 0},                // the display palette's entry
  };
  for (const Case& c : cases) {
    graphics::Plane& page = make(0, 8, 4, c.bpp);
    std::memcpy(page.row(1), &c.pixel, static_cast<std::size_t>(c.bpp / 8));
    ASSERT_EQ(call(bi_update, {0}), 1u);
    const std::uint32_t expected = c.bpp == 8 ? graphics::display_palette()[200] : c.expected;
    EXPECT_EQ(texel(0, 1), expected) << c.bpp;
    EXPECT_EQ(texel(1, 1), c.bpp == 8 ? graphics::display_palette()[0] : 0u) << c.bpp;
  }
}

TEST_F(DisplayTest, RectangleUpdatesOnlyItsAreaUntilAResize) {
  graphics::Plane& page = make(0, 8, 4, 32);
  const std::uint32_t white = 0x00FFFFFFu;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) std::memcpy(page.row(y) + 4 * x, &white, 4);
  EXPECT_EQ(update_rect({1, 1, 3, 2}), 1u);
  EXPECT_EQ(texel(1, 1), white);
  EXPECT_EQ(texel(2, 1), white);
  EXPECT_EQ(texel(0, 0), 0u);
  EXPECT_EQ(texel(3, 1), 0u);
  // After a reset even a one-pixel rectangle uploads the whole page, once.
  note_reset();
  EXPECT_EQ(update_rect({0, 0, 1, 1}), 1u);
  EXPECT_EQ(texel(7, 3), white);
  EXPECT_FALSE(full_upload_pending());
  // A smaller view page leaves the rest of the texels as they were.
  const std::uint32_t black = 0;
  graphics::Plane& small = make(2, 2, 2, 32);
  std::memcpy(small.row(0), &black, 4);
  ASSERT_EQ(call(bi_vpage, {2}), 1u);
  EXPECT_EQ(call(bi_update, {0}), 1u);
  EXPECT_EQ(texel(0, 0), 0u);
  EXPECT_EQ(texel(2, 0), white);
}

// The one-to-one paint takes the page as it is now; while a built-in holds the lock it keeps
// the last update's texels rather than wait.
TEST_F(DisplayTest, RefreshTakesThePagesPresentPixelsUnlessABuiltinRuns) {
  graphics::Plane& page = make(0, 8, 4, 32);
  const std::uint32_t red = 0x00FF0000u, blue = 0x000000FFu;
  auto paint = [&](std::uint32_t colour) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) std::memcpy(page.row(y) + 4 * x, &colour, 4);
  };
  paint(red);
  EXPECT_EQ(call(bi_update, {0}), 1u);
  paint(blue);
  {
    std::lock_guard running(vm::builtin_lock());
    std::thread([] { EXPECT_FALSE(refresh_from_view_page()); }).join();
  }
  EXPECT_EQ(texel(5, 2), red);
  EXPECT_TRUE(refresh_from_view_page());
  EXPECT_EQ(texel(5, 2), blue);
  EXPECT_EQ(g_shows, 1);  // a refresh is no presentation of its own
}

TEST_F(DisplayTest, FullScreenEntryClearsTwice) {
  set_full_screen(true);
  EXPECT_EQ(take_clear(), 2);
  EXPECT_EQ(take_clear(), 1);
  EXPECT_EQ(take_clear(), 0);
  set_full_screen(true);  // already there: no new clears
  EXPECT_EQ(take_clear(), 0);
  set_full_screen(false);
}

TEST(Screenshots, EveryUpdateAndTheFinalFrame) {
  testing_support::TempDir dir;
  vm::init_address_space();
  graphics::clear_plane_table();
  ASSERT_TRUE(start({.logical = {4, 2}, .accelerated = false, .fixed_aspect_ratio = true, .screenshot_dir = dir.path()}));
  EXPECT_TRUE(update(nullptr));  // no view page: the one-to-one back-end paints black
  EXPECT_TRUE(update(nullptr));
  stop();
  for (const char* name : {"frame-00000.png", "frame-00001.png", "frame-00002.png"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir / "frame-00003.png"));
  const std::string png = testing_support::read_file(dir / "frame-00000.png");
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace vorane::display
