// Drawn text as JSON: valid UTF-8 whatever the bytes, the line's fields as documented.
#include <gtest/gtest.h>

#include "player/player.h"

namespace {

using namespace vorane;

// Code page 932 text is decoded to UTF-8 inside quotes with JSON escapes. Each byte or pair that
// is not a character becomes U+FFFD (EF BF BD). A lead byte takes the next byte as its pair unless
// that byte is a line break, which is kept. A well-formed but unassigned pair gives a single
// U+FFFD.
TEST(JsonText, CodePage932BecomesUtf8WithReplacementForBadBytes) {
  struct Case {
    const char* name;
    std::string cp932, json;
  };
  const std::vector<Case> cases = {
      {"ascii and escapes", "a\"b\\c\n\x01", "\"a\\\"b\\\\c\\n\\u0001\""},
      {"kana and kanji", "\x82\xa0\x8a\xbf", "\"あ漢\""},
      {"half-width katakana", "\xb1", "\"ｱ\""},
      {"bytes that are no character", "a\x80" "b\xfd", "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\""},
      {"a lead byte at the end", "a\x82", "\"a\xef\xbf\xbd\""},
      {"a lead byte before a line break keeps the break", "\x82\n", "\"\xef\xbf\xbd\\n\""},
      {"an unassigned pair is one character", "\x85\x40z", "\"\xef\xbf\xbdz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // append_json_string appends to out, which starts empty for each case.
    player::append_json_string(out, c.cp932);
    EXPECT_EQ(out, c.json);
  }
  std::string utf8;
  // append_json_utf8 takes UTF-8 input. C3 without a continuation byte gives one U+FFFD and the
  // 0x28 stays '('. The encoded surrogate ED A0 80 gives one U+FFFD per byte.
  player::append_json_utf8(utf8, "ok\xc3\x28\xed\xa0\x80");  // a bad pair, a surrogate
  EXPECT_EQ(utf8, "\"ok\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
}

TEST(JsonText, ALineHasEveryField) {
  player::TextLine line;
  line.frame = 12, line.plane = 3, line.x = 4, line.y = 5, line.width = 60, line.height = 16;
  line.shown = true, line.inside = true, line.screen = player::ScreenOffset{100, 200};
  line.face = "\x82\x6c\x82\x72";
  line.font_height = 16, line.colour = 0xFF8000, line.draws = 3, line.text = "Hi";
  // screen_x and screen_y are the screen offset plus the line's position: 100 + 4 = 104 and 200 +
  // 5 = 205. The face is decoded from code page 932, and the colour is written as lowercase
  // #rrggbb.
  EXPECT_EQ(player::json_line(line),
            "{\"frame\":12,\"plane\":3,\"x\":4,\"y\":5,\"w\":60,\"h\":16,\"shown\":true,\"inside\":true,"
            "\"screen_x\":104,\"screen_y\":205,\"face\":\"ＭＳ\",\"height\":16,\"colour\":\"#ff8000\",\"draws\":3,"
            "\"text\":\"Hi\"}");
  // When the line is not shown, both screen fields are null even though screen is still set.
  line.shown = false;
  EXPECT_NE(player::json_line(line).find("\"screen_x\":null,\"screen_y\":null"), std::string::npos);
}

// A string counts as Japanese when it holds kana or kanji; accented Latin letters do not count.
TEST(JsonText, JapaneseIsToldByKanaOrKanji) {
  EXPECT_TRUE(player::looks_japanese("今日は"));
  EXPECT_TRUE(player::looks_japanese("Hello カナ"));
  EXPECT_FALSE(player::looks_japanese("Hello, world"));
  EXPECT_FALSE(player::looks_japanese("Ünïcödé"));
}

}  // namespace
