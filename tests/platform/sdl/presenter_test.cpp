// The presenter on SDL's dummy video driver with the software renderer, checked on the pixels
// it shows, read back: the picture scaled into the viewport the display chooses, the letter
// and pillar boxes black, integer scaling by the nearest pixel, and the one-to-one back-end
// centring the screen in a larger window.
#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "platform/sdl/sdl.h"
#include "support/dummy_video.h"

namespace vorane::display {
namespace {

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kBlack = 0;

class Presenter : public testing_support::DummyVideoTest {
 protected:
  static std::unique_ptr<platform::FrameWindow> window(int width, int height) {
    std::string why;
    platform::FrameWindowOptions options;
    options.title = "presenter test";
    options.size = {width, height};
    auto w = platform::FrameWindow::create(options, &why);
    EXPECT_TRUE(w) << why;
    return w;
  }
};

// A 40 x 20 screen, red on the left half and blue on the right, as texels (B, G, R, X).
std::vector<std::uint8_t> halves() {
  std::vector<std::uint8_t> texels(40 * 20 * 4);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) texels[static_cast<std::size_t>(4 * (y * 40 + x) + (x < 20 ? 2 : 0))] = 255;
  return texels;
}

TEST_F(Presenter, ScaledIntoTheViewportWithBlackBoxes) {
  struct Case {
    const char* what;
    Size client;
    Viewport expected;
  } cases[] = {
      {"pillar boxes", {100, 40}, {10, 0, 80, 40}},
      {"letter boxes", {40, 60}, {0, 20, 40, 20}},
      {"twice the size, no boxes", {80, 40}, {0, 0, 80, 40}},
  };
  const std::vector<std::uint8_t> texels = halves();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = window(c.client.width, c.client.height);
    ASSERT_TRUE(frame);
    auto presenter = platform::Presenter::create(*frame, {40, 20}, true, nullptr, nullptr);
    ASSERT_TRUE(presenter);
    ASSERT_TRUE(presenter->accelerated());
    // Full screen with a fixed aspect ratio on a desktop of the client's size.
    const Viewport vp = viewport(true, true, c.client, c.client, {40, 20});
    ASSERT_EQ(vp, c.expected);
    presenter->upload(texels.data(), 40 * 4, {0, 0, 40, 20});
    ASSERT_TRUE(presenter->present({vp.x, vp.y, vp.width, vp.height}));
    std::vector<std::uint32_t> shown;
    platform::WindowSize size;
    ASSERT_TRUE(presenter->read_back(shown, size));
    ASSERT_EQ(size.width, c.client.width);
    ASSERT_EQ(size.height, c.client.height);
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) {
        const std::uint32_t pixel = shown[static_cast<std::size_t>(y * size.width + x)] & 0xFFFFFF;
        const int vx = x - vp.x, vy = y - vp.y;
        const bool inside = vx >= 0 && vy >= 0 && vx < vp.width && vy < vp.height;
        if (!inside) {
          ASSERT_EQ(pixel, kBlack) << x << "," << y;
        } else if (vx < vp.width / 2 - 2) {  // away from the filtered seam in the middle
          ASSERT_EQ(pixel, kRed) << x << "," << y;
        } else if (vx >= vp.width / 2 + 2) {
          ASSERT_EQ(pixel, kBlue) << x << "," << y;
        }
      }
  }
}

// Integer scaling with the nearest pixel: alternate columns stay pure red and blue at three
// times the size, centred with black all round; the drawable is the window (no HiDPI here).
TEST_F(Presenter, IntegerScalingShowsWholeSharpPixelsCentred) {
  std::vector<std::uint8_t> texels(40 * 20 * 4);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) texels[static_cast<std::size_t>(4 * (y * 40 + x) + (x % 2 == 0 ? 2 : 0))] = 255;
  auto frame = window(130, 70);
  ASSERT_TRUE(frame);
  auto presenter = platform::Presenter::create(*frame, {40, 20}, true, nullptr, nullptr, /*smooth=*/false);
  ASSERT_TRUE(presenter);
  const platform::WindowSize drawable = presenter->pixel_size();
  ASSERT_EQ(drawable.width, 130);
  ASSERT_EQ(drawable.height, 70);
  const Size area{drawable.width, drawable.height};
  const Viewport vp = scaled_viewport(Scaling::integer, viewport(false, true, area, area, {40, 20}), area, {40, 20});
  ASSERT_EQ(vp, (Viewport{5, 5, 120, 60}));
  presenter->upload(texels.data(), 40 * 4, {0, 0, 40, 20});
  ASSERT_TRUE(presenter->present({vp.x, vp.y, vp.width, vp.height}));
  std::vector<std::uint32_t> shown;
  platform::WindowSize size;
  ASSERT_TRUE(presenter->read_back(shown, size));
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const std::uint32_t pixel = shown[static_cast<std::size_t>(y * size.width + x)] & 0xFFFFFF;
      const int vx = x - vp.x, vy = y - vp.y;
      const bool inside = vx >= 0 && vy >= 0 && vx < vp.width && vy < vp.height;
      ASSERT_EQ(pixel, !inside ? kBlack : (vx / 3) % 2 == 0 ? kRed : kBlue) << x << "," << y;
    }
}

TEST_F(Presenter, OneToOneCentresTheScreenInALargerWindow) {
  auto frame = window(60, 40);
  ASSERT_TRUE(frame);
  auto presenter = platform::Presenter::create(*frame, {40, 20}, false, nullptr, nullptr);
  ASSERT_TRUE(presenter);
  ASSERT_FALSE(presenter->accelerated());
  const std::vector<std::uint8_t> texels = halves();
  ASSERT_TRUE(presenter->paint(texels.data(), 40 * 4, {0, 0, 40, 20}));
  std::vector<std::uint32_t> shown;
  platform::WindowSize size;
  ASSERT_TRUE(presenter->read_back(shown, size));
  ASSERT_EQ(size.width, 60);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const std::uint32_t pixel = shown[static_cast<std::size_t>(y * size.width + x)] & 0xFFFFFF;
      const int sx = x - 10, sy = y - 10;  // (60 - 40) / 2, (40 - 20) / 2
      const std::uint32_t expected = sx < 0 || sy < 0 || sx >= 40 || sy >= 20 ? kBlack : sx < 20 ? kRed : kBlue;
      ASSERT_EQ(pixel, expected) << x << "," << y;
    }
}

}  // namespace
}  // namespace vorane::display
