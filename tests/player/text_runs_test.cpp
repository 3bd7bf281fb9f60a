// The line tracker: typewriters merged, repeats ignored, overwrites and quiet lines finished,
// lines on planes that reach the screen marked shown; and which planes reach it.
#include <gtest/gtest.h>

#include <cstring>

#include "player/player.h"

namespace {

using namespace vorane;
using player::Clock;
using player::TextLine;
using player::TextRuns;

// Passed to TextRuns as the quiet span. A line that has been presented finishes after this long
// with no further presentation.
constexpr auto kQuiet = std::chrono::milliseconds(400);

text::FontDefinition font(std::int32_t height = 16) {
  text::FontDefinition d{};
  // d starts zeroed by {}, so copying six bytes leaves the rest of face zero. Only height varies
  // between calls, which is enough to make another font.
  std::memcpy(d.face, "Gothic", 6);
  d.height = height;
  return d;
}

struct Draw {
  std::int32_t plane, x, y, width;
  const char* text;
};

// Feeds draws 10 ms apart; returns what finished, then what the run's end finishes.
struct Tracker {
  TextRuns runs{kQuiet};
  text::FontDefinition definition = font();
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  std::vector<TextLine> finished;

  void draw(const Draw& d, std::uint32_t colour = 0xFFFFFF) {
    text::DrawnText drawn;
    drawn.plane = d.plane, drawn.x = d.x, drawn.y = d.y, drawn.width = d.width, drawn.height = 16;
    // A negative x marks the draw as outside its plane; the "off" draw in the not-shown test uses
    // this.
    drawn.inside = d.x >= 0;
    // The pointer refers to the tracker's own field, so reassigning t.definition changes the font
    // of every later draw.
    drawn.definition = &definition;
    drawn.colour_rgb = colour;
    drawn.text = d.text;
    runs.drawn(drawn, now, finished);
    now += std::chrono::milliseconds(10);
  }
  // Maps each plane that reaches the screen to its offset there, or to nullopt when it reaches
  // only through sprites.
  void present(std::map<std::int32_t, std::optional<player::ScreenOffset>> reach) {
    runs.presented(reach, now, finished);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const TextLine& l : finished) out.push_back(l.text);
    return out;
  }
};

TEST(TextRuns, TypewritersMergeIntoOneLine) {
  struct Case {
    const char* name;
    std::vector<Draw> draws;
    std::vector<std::string> lines;
  };
  // Continuation means starting exactly where the last draw ended. H at x 10, width 8 ends at 18,
  // where "e" begins, and "yo" begins at 26. In the gap case, B at 200 is far from 18.
  const std::vector<Case> cases = {
      {"whole prefix again", {{0, 10, 20, 8, "H"}, {0, 10, 20, 16, "He"}, {0, 10, 20, 40, "Hello"}}, {"Hello"}},
      {"a character at a time", {{0, 10, 20, 8, "H"}, {0, 18, 20, 8, "e"}, {0, 26, 20, 16, "yo"}}, {"Heyo"}},
      {"the same line every frame", {{0, 10, 20, 40, "Hello"}, {0, 10, 20, 40, "Hello"}, {0, 10, 20, 40, "Hello"}}, {"Hello"}},
      {"a new line overwrites", {{0, 10, 20, 40, "Hello"}, {0, 10, 20, 40, "World"}}, {"Hello", "World"}},
      {"a name and a line side by side", {{0, 10, 20, 40, "Alice"}, {0, 10, 60, 80, "Good day"}}, {"Alice", "Good day"}},
      {"a gap is no continuation", {{0, 10, 20, 8, "A"}, {0, 200, 20, 8, "B"}}, {"A", "B"}},
      {"another plane is another line", {{0, 10, 20, 8, "A"}, {3, 18, 20, 8, "B"}}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tracker t;
    for (const Draw& d : c.draws) t.draw(d);
    // finish_all flushes the lines still pending, so each case's last line appears in finished.
    t.runs.finish_all(t.finished);
    EXPECT_EQ(t.texts(), c.lines);
  }
}

TEST(TextRuns, AnotherColourOrFontStartsAnotherLine) {
  Tracker t;
  t.draw({0, 10, 20, 8, "A"});
  t.draw({0, 18, 20, 8, "B"}, 0xFF0000);
  t.definition = font(24);
  t.draw({0, 26, 20, 8, "C"});
  t.runs.finish_all(t.finished);
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(TextRuns, AQuietLineFinishesOnceShownAndTheGameWaitsOrGoesOn) {
  // Plane 0 reaches the screen at offset zero.
  const std::map<std::int32_t, std::optional<player::ScreenOffset>> screen{{0, player::ScreenOffset{}}};
  Tracker t;
  t.draw({0, 10, 20, 8, "H"});
  // Five seconds pass, but without a presentation the quiet timer has not started.
  t.now += std::chrono::seconds(5);
  t.runs.tick(t.now, t.finished);
  EXPECT_TRUE(t.finished.empty()) << "never presented: still pending";
  t.present(screen);
  EXPECT_TRUE(t.finished.empty()) << "just presented: the game may go on typing";
  t.now += kQuiet;
  t.runs.tick(t.now, t.finished);  // no presentation since: the game waits for the player
  ASSERT_EQ(t.finished.size(), 1u);
  EXPECT_TRUE(t.finished[0].shown);

  // A game that goes on presenting finishes the line after kQuietPresentations quiet ones.
  t.finished.clear();
  // Presentations 60 ms apart never reach kQuiet (400 ms), so only the count of quiet
  // presentations can finish this line.
  t.draw({0, 10, 60, 8, "A"});
  t.draw({0, 18, 60, 8, "B"});
  for (std::uint32_t i = 0; i < TextRuns::kQuietPresentations; ++i) {
    EXPECT_TRUE(t.finished.empty()) << i;
    t.now += std::chrono::milliseconds(60);
    t.present(screen);
  }
  ASSERT_EQ(t.finished.size(), 1u);
  EXPECT_EQ(t.finished[0].text, "AB");
  EXPECT_EQ(t.finished[0].draws, 2);
}

TEST(TextRuns, SlowFramesDoNotSplitATypewriter) {
  const std::map<std::int32_t, std::optional<player::ScreenOffset>> screen{{0, player::ScreenOffset{}}};
  Tracker t;
  // A character every other frame, each frame 300 ms (a loaded machine): 600 ms between draws.
  for (const char* prefix : {"H", "He", "Hel", "Hell", "Hello"}) {
    t.draw({0, 10, 20, 8, prefix});
    for (int frame = 0; frame < 2; ++frame) {
      t.now += std::chrono::milliseconds(300);
      t.present(screen);
      t.runs.tick(t.now, t.finished);
    }
  }
  t.runs.finish_all(t.finished);
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"Hello"}));
}

TEST(TextRuns, ALineDrawnAgainEveryFrameAfterItFinishedIsNotWrittenAgain) {
  const std::map<std::int32_t, std::optional<player::ScreenOffset>> screen{{0, player::ScreenOffset{}}};
  Tracker t;
  // The repeated "Hi" finishes once the quiet presentations run out. Identical draws after that
  // are ignored, not written as new lines.
  for (int frame = 0; frame < 40; ++frame) {
    t.draw({0, 10, 20, 16, "Hi"});
    t.now += std::chrono::milliseconds(100);
    t.present(screen);
  }
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"Hi"}));
  t.draw({0, 10, 20, 16, "Yo"});  // the next line over it
  t.draw({0, 10, 20, 16, "Hi"});  // and the first again: a new line now
  t.runs.finish_all(t.finished);
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"Hi", "Yo", "Hi"}));
}

TEST(TextRuns, LinesOnPlanesThatNeverReachTheScreenAreMarkedNotShown) {
  Tracker t;
  // Plane 5 is absent from the reach map, so the line is not shown. Plane 0 is shown, but x -100
  // makes it not inside. Plane 2 is copied to offset (100, 200), which gives screen x 100.
  t.draw({5, 10, 20, 40, "hidden"});
  t.draw({0, -100, 20, 40, "off"});
  t.draw({2, 10, 20, 40, "copied"});
  t.present({{0, player::ScreenOffset{}}, {2, player::ScreenOffset{100, 200}}});
  t.runs.finish_all(t.finished);
  ASSERT_EQ(t.finished.size(), 3u);
  EXPECT_FALSE(t.finished[0].shown);
  EXPECT_TRUE(t.finished[1].shown);
  EXPECT_FALSE(t.finished[1].inside);
  EXPECT_TRUE(t.finished[2].shown);
  ASSERT_TRUE(t.finished[2].screen);
  EXPECT_EQ(t.finished[2].screen->x, 100);
}

TEST(TextRuns, PendingLinesAndTheirTextAreBounded) {
  Tracker t;
  // Each draw lies on its own y (0, 100, 200...), so all 300 pend separately. Past kMaxPending the
  // oldest are finished early, leaving 300 − kMaxPending in finished.
  for (int i = 0; i < 300; ++i) t.draw({0, 0, i * 100, 8, "x"});
  EXPECT_EQ(t.finished.size(), 300u - TextRuns::kMaxPending);
  std::string long_text(TextRuns::kMaxTextBytes + 100, 'a');
  // The text is cut at kMaxTextBytes. The last byte kept would be this lead byte, which is dropped
  // as well, so the size is kMaxTextBytes − 1.
  long_text[TextRuns::kMaxTextBytes - 1] = '\x82';  // a lead byte at the cut: never half kept
  t.draw({1, 0, 0, 8, long_text.c_str()});
  t.runs.finish_all(t.finished);
  EXPECT_EQ(t.finished.back().text.size(), TextRuns::kMaxTextBytes - 1);
}

TEST(PlaneReach, CopiesAndSpritesLeadToTheViewPage) {
  player::PlaneReach reach;
  reach.copied(7, 3, player::ScreenOffset{10, 20});  // text plane into the window plane
  // 7 reaches 3 at (10, 20) and 3 reaches 0 at (100, 500), so 7 lands at (110, 520). 9 leads only
  // to 8, and the 0→7 cycle must not loop. The reached set is 0, 3, 7 and 12.
  reach.copied(3, 0, player::ScreenOffset{100, 500});
  reach.copied(9, 8, std::nullopt);                   // a chain that never reaches page 0
  reach.copied(0, 7, std::nullopt);                   // a cycle back
  reach.sprite_plane(12);
  reach.sprites_drawn(0);
  auto reached = reach.presented(0);
  EXPECT_EQ(reached.size(), 4u);
  ASSERT_TRUE(reached[7]);
  EXPECT_EQ(reached[7]->x, 110);
  EXPECT_EQ(reached[7]->y, 520);
  EXPECT_TRUE(reached.contains(12));
  EXPECT_FALSE(reached[12]) << "sprites place planes by their own coordinates";
  EXPECT_FALSE(reached.contains(9));
  // The next frame starts without the copies; sprite planes stay but need an sp_draw.
  reached = reach.presented(0);
  EXPECT_EQ(reached.size(), 1u);
  reach.sprites_drawn(0);
  EXPECT_TRUE(reach.presented(0).contains(12));
}

}  // namespace
