// The frame window's geometry: opening placement from the saved bounds, the aspect ratio kept
// while dragging, the largest size that keeps it.
#include <gtest/gtest.h>

#include "shell/shell.h"

namespace vorane::shell {
namespace {

constexpr platform::WindowSize kScreen{1280, 720};

FrameRect client_rect(int left, int top, int width, int height, platform::WindowSize border) {
  return {left, top, left + width + border.width, top + height + border.height};
}

TEST(WindowGeometry, DraggingKeepsTheScreenAspect) {
  const platform::WindowSize border{16, 39};
  struct Case {
    SizingEdge edge;
    FrameRect dragged;
    FrameRect expected;
  };
  const Case cases[] = {
      // The right edge dragged to a client width of 960 gives a client height of 540.
      {SizingEdge::right, client_rect(100, 50, 960, 720, border), client_rect(100, 50, 960, 540, border)},
      // Under half the screen the client area snaps to exactly half, whatever the edge.
      {SizingEdge::right, client_rect(100, 50, 639, 720, border), client_rect(100, 50, 640, 360, border)},
      {SizingEdge::top_left, client_rect(100, 50, 1000, 300, border), client_rect(100, 50, 640, 360, border)},
      // The bottom edge: the width follows the height.
      {SizingEdge::bottom, client_rect(0, 0, 1280, 900, border), client_rect(0, 0, 1600, 900, border)},
      // Corners: a too narrow area widens on the dragged side, a too wide one grows in height.
      {SizingEdge::bottom_right, client_rect(0, 0, 1000, 720, border), client_rect(0, 0, 1280, 720, border)},
      {SizingEdge::bottom_right, client_rect(0, 0, 1600, 720, border), client_rect(0, 0, 1600, 900, border)},
      {SizingEdge::top_left, client_rect(300, 200, 1000, 720, border), client_rect(20, 200, 1280, 720, border)},
      {SizingEdge::top_right, client_rect(300, 200, 1600, 720, border), client_rect(300, 20, 1600, 900, border)},
      {SizingEdge::bottom_left, client_rect(300, 200, 1600, 720, border), client_rect(300, 200, 1600, 900, border)},
      // No known edge: left alone.
      {SizingEdge::none, client_rect(0, 0, 1000, 720, border), client_rect(0, 0, 1000, 720, border)},
  };
  for (const Case& c : cases) {
    const FrameRect got = keep_aspect_while_sizing(c.dragged, c.edge, kScreen, border);
    EXPECT_EQ(got, c.expected) << "edge " << static_cast<int>(c.edge) << " got " << got.left << "," << got.top << " "
                               << got.right << "," << got.bottom;
  }
}

TEST(WindowGeometry, LargestSizeKeepsTheAspectInsideTheDesktop) {
  const platform::WindowSize border{16, 39};
  // A wide desktop limits the height: the width follows it.
  EXPECT_EQ(maximum_frame_size(kScreen, {2560, 1080}, border).width, 16 + 1851);  // round(1041 × 16/9)
  EXPECT_EQ(maximum_frame_size(kScreen, {2560, 1080}, border).height, 1080);
  // A tall desktop limits the width.
  EXPECT_EQ(maximum_frame_size(kScreen, {1200, 1600}, border).width, 1200);
  EXPECT_EQ(maximum_frame_size(kScreen, {1200, 1600}, border).height, 39 + 666);  // round(1184 × 9/16)
  const platform::WindowSize exact = maximum_frame_size({4, 3}, {416, 339}, border);
  EXPECT_EQ(exact.width, 416);
  EXPECT_EQ(exact.height, 339);
}

TEST(WindowGeometry, OpeningPlacement) {
  const platform::WindowSize desktop{1920, 1080};
  const platform::WindowBorders none{};
  struct Case {
    const char* what;
    int resize, direct3d, restore, left, top, width, height;
    FramePlacement expected;
  };
  const Case cases[] = {
      {"nothing saved: the screen size, centred", 1, 1, 1, 5, 5, 0, 0, {{320, 180}, {1280, 720}}},
      {"saved size raised to half the screen", 1, 1, 1, 10, 20, 100, 100, {{10, 20}, {640, 360}}},
      {"saved size lowered to the desktop", 1, 1, 1, 0, 0, 4000, 3000, {{0, 0}, {1920, 1080}}},
      {"saved size only with a sizing border", 0, 1, 1, 10, 20, 900, 500, {{10, 20}, {1280, 720}}},
      {"wholly left of the screen: centred across", 1, 1, 1, -1280, 20, 1280, 720, {{320, 20}, {1280, 720}}},
      {"starting past the bottom: centred down", 1, 1, 1, 10, 1080, 1280, 720, {{10, 180}, {1280, 720}}},
      {"no RestoreBounds: centred", 1, 1, 0, 10, 20, 900, 500, {{320, 180}, {1280, 720}}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.resize = c.resize;
    s.direct3d = c.direct3d;
    s.restore_bounds = c.restore;
    s.window_left = c.left;
    s.window_top = c.top;
    s.window_width = c.width;
    s.window_height = c.height;
    const FramePlacement got = place_frame(s, desktop, none);
    EXPECT_EQ(got.client.width, c.expected.client.width) << c.what;
    EXPECT_EQ(got.client.height, c.expected.client.height) << c.what;
    EXPECT_EQ(got.position.x, c.expected.position.x) << c.what;
    EXPECT_EQ(got.position.y, c.expected.position.y) << c.what;
    // What was chosen is what gets written back.
    EXPECT_EQ(s.window_left, got.position.x) << c.what;
    EXPECT_EQ(s.window_top, got.position.y) << c.what;
  }
}

TEST(WindowGeometry, DraggedEdgeFromTheRectangles) {
  const FrameRect before{10, 10, 100, 100};
  EXPECT_EQ(dragged_edge(before, {10, 10, 120, 100}), SizingEdge::right);
  EXPECT_EQ(dragged_edge(before, {0, 10, 100, 100}), SizingEdge::left);
  EXPECT_EQ(dragged_edge(before, {10, 10, 100, 90}), SizingEdge::bottom);
  EXPECT_EQ(dragged_edge(before, {5, 5, 100, 100}), SizingEdge::top_left);
  EXPECT_EQ(dragged_edge(before, {10, 10, 110, 110}), SizingEdge::bottom_right);
  EXPECT_EQ(dragged_edge(before, before), SizingEdge::none);
}

}  // namespace
}  // namespace vorane::shell
