// The scanner: which files it takes, the plain form it hands the player, the length through
// the tempo map.
#include <gtest/gtest.h>

#include "music/music.h"
#include "midi_fixture.h"

namespace vorane::music {
namespace {

using namespace testing;

Track melody() {
  Track t;
  t.event(0, {0xC0, 0x00}).event(0, {0x90, 60, 100}).event(480, {60, 0}).event(0, {0x80, 62, 0});  // running status
  return t;
}

TEST(SmfScanner, AcceptsFormatsZeroAndOneAndRmid) {
  Track a = melody();
  a.end();
  Track tempo;
  tempo.event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).event(0, {0xFF, 0x03, 0x02, 'h', 'i'}).end(960);
  Track b = melody();
  b.end(0);
  const Bytes zero = smf(0, 480, {a});
  const Bytes one = smf(1, 96, {tempo, b});
  Bytes rmid = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'};
  const Bytes info = {'L', 'I', 'S', 'T', 1, 0, 0, 0, 'x', 0};  // odd-sized: padded
  rmid.insert(rmid.end(), info.begin(), info.end());
  Bytes data = {'d', 'a', 't', 'a'};
  for (int s = 0; s < 32; s += 8) data.push_back(static_cast<std::uint8_t>(zero.size() >> s));
  data.insert(data.end(), zero.begin(), zero.end());
  rmid.insert(rmid.end(), data.begin(), data.end());
  rmid[4] = static_cast<std::uint8_t>(rmid.size() - 8);

  const auto z = scan_midi(zero);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->length_us, 500000u);  // 480 ticks at 120 beats a minute
  // Running status made explicit: the second note-on written with its status byte.
  const Bytes expected_body = {0x00, 0xC0, 0x00, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x90, 60, 0, 0x00, 0x80, 62, 0, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(Bytes(z->image.begin() + 22, z->image.end()), expected_body);
  const auto o = scan_midi(one);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->tracks, 2);
  EXPECT_EQ(o->length_us, 5000000u);  // 960 ticks of 96 at 0.5 s a beat
  // The text event dropped, its track's end still at tick 960.
  EXPECT_EQ(o->image.size(), one.size() - 5);
  const auto r = scan_midi(rmid);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->image, z->image);
}

TEST(SmfScanner, LengthFollowsTheTempoMapAcrossTracks) {
  Track conductor;  // 480 ticks at 0.5 s, then 960 at 0.25 s a beat
  conductor.event(480, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}).end();
  Track notes;
  notes.event(0, {0x90, 60, 100}).event(1440, {0x80, 60, 0}).end();
  const auto f = scan_midi(smf(1, 480, {conductor, notes}));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->length_us, 1000000u);
}

TEST(SmfScanner, RefusesBadFiles) {
  const Bytes good = smf(0, 480, {melody().end()});
  struct Case {
    const char* what;
    Bytes file;
  };
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  auto track_file = [](Track t, int division = 480) { return smf(0, division, {t}); };
  std::vector<Case> cases = {
      {"empty", {}},
      {"no header", Bytes(good.begin() + 4, good.end())},
      {"truncated", Bytes(good.begin(), good.end() - 3)},
      {"chunk past the end", with(21, 0xFF)},
      {"format 2", with(9, 2)},
      {"no tracks", with(11, 0)},
      {"more tracks than chunks", with(11, 2)},
      {"SMPTE division", with(12, 0xE7)},
      {"zero division", smf(0, 0, {melody().end()})},
      {"running status without a status", track_file(Track().event(0, {60, 100}).end())},
      {"running status after a meta event", track_file(Track().event(0, {0x90, 60, 100}).event(0, {0xFF, 0x01, 0x00}).event(0, {60, 0}).end())},
      {"varlen over four bytes", track_file(Track().event(0, {0x90, 60, 100}).event(0, {}).end())},
      {"data byte with the top bit", track_file(Track().event(0, {0x90, 0xC0, 100}).end())},
      {"system common message", track_file(Track().event(0, {0xF2, 0, 0}).end())},
      {"tempo of 2 bytes", track_file(Track().event(0, {0xFF, 0x51, 0x02, 1, 2}).end())},
      {"tempo 0", track_file(Track().event(0, {0xFF, 0x51, 0x03, 0, 0, 0}).end())},
      {"sysex past the end", track_file(Track().event(0, {0xF0, 0x7F, 1}))},
  };
  // A five-byte delta time.
  cases[11].file = track_file([] {
    Track t;
    t.body = {0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100};
    return t;
  }());
  for (const Case& c : cases) EXPECT_FALSE(scan_midi(c.file)) << c.what;
}

TEST(SmfScanner, ZeroLengthAndEmptyTracksAreFine) {
  const auto f = scan_midi(smf(0, 480, {Track().end()}));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->length_us, 0u);
  // A track without an end-of-track event ends with its chunk.
  Track open;
  open.event(10, {0x90, 60, 1});
  const auto g = scan_midi(smf(0, 480, {open}));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->length_us, 10u * 500000 / 480);
}

}  // namespace
}  // namespace vorane::music
