// Code page 932 conversion: real Japanese text both ways (the 0x5C trail bytes and vendor
// characters are where a "SHIFT_JIS" converter would go wrong), failures, and the per-thread
// descriptors under concurrent use (each is closed when its thread ends, which the sanitized
// run's leak check would otherwise report).
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

using namespace std::string_view_literals;

struct TextCase {
  std::string_view cp932;
  std::string_view utf8;
};

const TextCase kTexts[] = {
    {"\x82\xd0\x82\xe7\x82\xaa\x82\xc8"sv, "ひらがな"sv},
    {"\x83\x4a\x83\x5e\x83\x4a\x83\x69"sv, "カタカナ"sv},
    {"\x8a\xbf\x8e\x9a"sv, "漢字"sv},
    {"\x95\x5c\x83\x5c\x94\x5c\\"sv, "表ソ能\\"sv},  // trail bytes 0x5C, then a real backslash
    {"\x87\x40\x87\x41"sv, "①②"sv},                 // NEC special characters
    {"\xfa\x5c"sv, "纊"sv},                          // IBM extension, 0x5C trail byte
    {"\xb1\xdd\xc3\xde"sv, "ｱﾝﾃﾞ"sv},                // half-width katakana: one byte each
    {"C:\\save~1.dat"sv, "C:\\save~1.dat"sv},       // 0x5C and 0x7E stay ASCII
    {"a\0\x95\x5c\0"sv, "a\0表\0"sv},                 // NUL bytes are characters, not ends
    {""sv, ""sv},
};

TEST(Cp932, RoundTripsText) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(std::string(c.utf8));
    EXPECT_EQ(cp932_to_utf8(c.cp932), std::string(c.utf8));
    EXPECT_EQ(utf8_to_cp932(c.utf8), std::string(c.cp932));
    EXPECT_EQ(cp932_to_utf8_lossy(c.cp932), std::string(c.utf8));
  }
}

TEST(Cp932, UnconvertibleTextGivesNullopt) {
  for (std::string_view bad : {"abc\x95"sv, "\x85\x40"sv, "\x81\n"sv, "\xff"sv, "\x80"sv})
    EXPECT_EQ(cp932_to_utf8(bad), std::nullopt) << testing::PrintToString(bad);
  for (std::string_view bad : {"smile \xf0\x9f\x98\x80"sv, "\xc3"sv, "\xff"sv, "\xed\xa0\x80"sv})
    EXPECT_EQ(utf8_to_cp932(bad), std::nullopt) << testing::PrintToString(bad);

  // A lead byte left over from a failed call must not pair with the next call's first byte.
  EXPECT_EQ(cp932_to_utf8("\x95"sv), std::nullopt);
  EXPECT_EQ(cp932_to_utf8("\\"sv), "\\");
}

TEST(Cp932, LossyMarksEachBadCharacterOnce) {
  // A bad pair is one '?'; a stray lead byte before a line break does not eat the break.
  EXPECT_EQ(cp932_to_utf8_lossy("a\x85\x40" "b\x81\n\x95\x5c\xff" "c\x95"sv), "a?b?\n表?c?");
}

// A script's wide strings: code page characters convert, the rest (a character the code page
// lacks, inside or outside the basic plane, and an unpaired surrogate) become one '?' each.
TEST(Cp932, WideTextMarksEachMissingCharacterOnce) {
  EXPECT_EQ(utf16_to_cp932_lossy(u"\u3042A\u30A2"), "\x82\xA0" "A\x83\x41");
  EXPECT_EQ(utf16_to_cp932_lossy(u"a\u00E9b"), "a?b");
  EXPECT_EQ(utf16_to_cp932_lossy(u"x\U0001F600y"), "x?y");  // a surrogate pair, one character
  EXPECT_EQ(utf16_to_cp932_lossy(std::u16string{u'(', char16_t{0xD800}, u')'}), "(?)");
  EXPECT_EQ(utf16_to_cp932_lossy(u""), "");
}

TEST(Cp932, CharLength) {
  struct Case {
    std::string_view text;
    std::size_t index;
    std::size_t length;
  };
  const Case cases[] = {
      {"a"sv, 0, 1},          {"\x95\x5c"sv, 0, 2},     {"\x95\x5c"sv, 1, 1},  // 0x5C alone is '\'
      {"a\x95"sv, 1, 1},      {"\x81\x40"sv, 0, 2},     {"\x9f\x40"sv, 0, 2},  // lead range edges
      {"\xe0\x40"sv, 0, 2},   {"\xfc\x40"sv, 0, 2},     {"\x80\x40"sv, 0, 1},
      {"\xa0\x40"sv, 0, 1},   {"\xb1\xb1"sv, 0, 1},     {"\xdf\x40"sv, 0, 1},  // half-width kana
      {"\xfd\x40"sv, 0, 1},   {"\x95\0"sv, 0, 2},       {"ab"sv, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(char_length(c.text, c.index), c.length) << testing::PrintToString(c.text) << " at " << c.index;
}

TEST(Cp932, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        const TextCase& c = kTexts[(t + i) % std::size(kTexts)];
        if (cp932_to_utf8(c.cp932) != std::string(c.utf8) || utf8_to_cp932(c.utf8) != std::string(c.cp932) ||
            cp932_to_utf8("\x95"sv) != std::nullopt)
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vorane::platform
