// The string built-ins on a code page 932 corpus: ASCII, half-width kana, kanji, trail bytes
// that look like '\' (表 95 5C, ソ 83 5C) or '|' (ポ 83 7C), and a dangling lead byte.
#include "script_fixture.h"

namespace vorane::runtime::testing {
namespace {

// 表 = 95 5C, ソ = 83 5C, ポ = 83 7C, ャ = 83 61, あ = 82 A0, ｱ = B1 (single byte).
#define HYO "\x95\x5C"
#define SO "\x83\x5C"
#define PO "\x83\x7C"
#define KYA "\x83\x61"
#define HIRA_A "\x82\xA0"
#define KANA_A "\xB1"

using StringBuiltins = ScriptTest;

TEST_F(StringBuiltins, LengthsInBytesAndCharacters) {
  struct Case {
    std::string s;
    std::uint32_t bytes, characters;
  } cases[] = {
      {"ab" HYO, 4, 3},
      {"", 0, 0},
      {KANA_A KANA_A HIRA_A, 4, 3},
      {"a\x95", 2, 2},  // a lead byte at the end stands alone
  };
  for (const Case& c : cases) {
    const std::uint32_t s = text(c.s);
    EXPECT_EQ(call(bi_strlen, {s}), c.bytes) << c.s;
    EXPECT_EQ(call(bi_strclen, {s}), c.characters) << c.s;
  }
  EXPECT_EQ(call(bi_strlen, {0}), 0u);
}

TEST_F(StringBuiltins, StrncpyNeverSplitsACharacter) {
  struct Case {
    std::string source;
    std::uint32_t n;
    std::string written;  // the first 8 bytes of a buffer that held "ZZZZZZZZ"
  } cases[] = {
      {"a" HYO "x", 3, "a" HYO "ZZZZZ"},                      // fits: no terminator
      {"a" HYO "x", 2, std::string("a\0ZZZZZZ", 8)},          // trail would not fit: zero byte
      {"ab", 6, std::string("ab\0\0\0\0ZZ", 8)},              // padded to n
      {"abc", 0, "ZZZZZZZZ"},
  };
  for (const Case& c : cases) {
    const std::uint32_t dst = text("ZZZZZZZZ");
    EXPECT_EQ(call(bi_strncpy, {dst, text(c.source), c.n}), dst);
    EXPECT_EQ(bytes(dst, 8), c.written) << c.source << " n=" << c.n;
  }
}

TEST_F(StringBuiltins, CopyAppendDuplicate) {
  const std::uint32_t dst = text("", 32);
  EXPECT_EQ(call(bi_strcpy, {dst, text("ab" SO)}), dst);
  EXPECT_EQ(call(bi_strcat, {dst, text("cd")}), dst);
  EXPECT_EQ(read(dst), "ab" SO "cd");

  const std::uint32_t whole = call(bi_strndup, {dst, 0xFFFFFFFFu});  // n is unsigned
  const std::uint32_t part = call(bi_strndup, {dst, 2});
  const std::uint32_t copy = call(bi_strdup, {dst});
  EXPECT_EQ(read(whole), "ab" SO "cd");
  EXPECT_EQ(read(part), "ab");
  EXPECT_EQ(read(copy), "ab" SO "cd");
  EXPECT_NE(copy, dst);
  for (std::uint32_t b : {whole, part, copy}) vm::free(b);
  EXPECT_EQ(call(bi_strdup, {0}), 0u);

  // A destination outside accessible memory is not written.
  EXPECT_EQ(call(bi_strcpy, {0xFFFFFFF0u, dst}), 0xFFFFFFF0u);
  EXPECT_EQ(call(bi_strcat, {0, dst}), 0u);
}

TEST_F(StringBuiltins, ComparisonsByCharacterUnits) {
  struct Case {
    std::string a, b;
    int cmp, cmpi;
  } cases[] = {
      {"abc", "abc", 0, 0},
      {"ab", "abc", -1, -1},
      {"b", "a", 1, 1},
      {"ABC", "abc", -1, 0},
      {"_", "A", 1, -1},                       // letters fold to lower case
      {KANA_A, HIRA_A, -1, -1},                // 0xB1 < 0x82A0, though byte B1 > 82
      {"\x82\x60", "\x82\x81", -1, -1},        // full-width letters keep their case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_int(call(bi_strcmp, {text(c.a), text(c.b)})), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(as_int(call(bi_strcmpi, {text(c.a), text(c.b)})), c.cmpi) << c.a << " " << c.b;
  }
}

TEST_F(StringBuiltins, CaseConversionInPlace) {
  // ASCII, full-width Latin Ａ/ａ, Greek Α/α, Cyrillic А/а, Н/н (across the 0x847F gap), Я/я.
  const std::string upper = "AZ" KANA_A HYO "\x82\x60\x83\x9F\x84\x40\x84\x4F\x84\x60";
  const std::string lower = "az" KANA_A HYO "\x82\x81\x83\xBF\x84\x70\x84\x80\x84\x91";
  const std::uint32_t s = text(upper);
  EXPECT_EQ(call(bi_strlwr, {s}), s);
  EXPECT_EQ(read(s), lower);
  EXPECT_EQ(call(bi_strupr, {s}), s);
  EXPECT_EQ(read(s), upper);

  const std::uint32_t trail = text(KYA "a");  // the trail byte 'a' of ャ is not a letter
  call(bi_strupr, {trail});
  EXPECT_EQ(read(trail), KYA "A");
  EXPECT_EQ(call(bi_strlwr, {0}), 0u);
}

TEST_F(StringBuiltins, CaseMappingIsABijectionBetweenRows) {
  int lowered = 0, raised = 0;
  for (std::uint32_t unit = 1; unit <= 0xFCFC; ++unit) {
    const std::uint32_t lower = to_lower_unit(unit), upper = to_upper_unit(unit);
    if (lower != unit) {
      ++lowered;
      EXPECT_EQ(to_upper_unit(lower), unit) << std::hex << unit;
      EXPECT_NE(lower & 0xFF, 0x7Fu) << std::hex << unit;
    }
    if (upper != unit) {
      ++raised;
      EXPECT_EQ(to_lower_unit(upper), unit) << std::hex << unit;
    }
  }
  EXPECT_EQ(lowered, 26 + 26 + 24 + 33);
  EXPECT_EQ(raised, 26 + 26 + 24 + 33);
}

TEST_F(StringBuiltins, SearchesStayOnCharacterBoundaries) {
  const std::uint32_t s = text("a" HYO "\\" PO "|x");  // bytes: a 95 5C 5C 83 7C 7C 78
  EXPECT_EQ(call(bi_strchr, {s, '\\'}), s + 3);
  EXPECT_EQ(call(bi_strchr, {s, 0x955C}), s + 1);
  EXPECT_EQ(call(bi_strchr, {s, '|'}), s + 6);
  EXPECT_EQ(call(bi_strchr, {s, 0}), s + 8);
  EXPECT_EQ(call(bi_strchr, {s, 'z'}), 0u);
  EXPECT_EQ(call(bi_strpbrk, {s, text("|\\")}), s + 3);
  EXPECT_EQ(call(bi_strpbrk, {s, text("qz")}), 0u);
  EXPECT_EQ(call(bi_strcspn, {s, text("|\\")}), 3u);
  EXPECT_EQ(call(bi_strspn, {s, text(HYO "a")}), 3u);
  EXPECT_EQ(call(bi_strspn, {s, text("\x95")}), 0u);

  const std::uint32_t so_x = text(SO "x");  // 83 5C 78: "\x" only inside ソ's bytes
  EXPECT_EQ(call(bi_strstr, {so_x, text("\\x")}), 0u);
  EXPECT_EQ(call(bi_strstr, {s, text("\\" PO)}), s + 3);
  EXPECT_EQ(call(bi_strstr, {s, text("")}), s);
  EXPECT_EQ(call(bi_strstr, {s, text("x!")}), 0u);
}

// strchr and strstr read their text in place, a stretch at a time: on long random texts
// (lengths across the stretch boundaries, trail bytes that look like the pattern, a lead byte
// right before the terminator) they find what a search over a copy of the string finds.
TEST_F(StringBuiltins, InPlaceSearchesEqualSearchesOverACopy) {
  const char alphabet[] = {'a', '\\', 'x', '\x83', '\x95'};
  std::uint32_t random = 12345;
  auto next = [&](std::uint32_t n) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % n;
  };
  auto character_starts = [](const std::string& t) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < t.size(); i += platform::char_length(t, i)) starts.push_back(i);
    return starts;
  };
  for (int round = 0; round < 300; ++round) {
    std::string t(next(1300), 'a');
    for (char& c : t) c = alphabet[next(5)];
    std::string pattern(1 + next(3), 'a');
    for (char& c : pattern) c = alphabet[next(3)];  // no lead bytes: patterns start characters
    const std::uint32_t s = text(t);
    std::uint32_t want_chr = 0, want_str = 0;
    for (std::size_t i : character_starts(t)) {
      const std::uint32_t unit = platform::char_length(t, i) == 2
                                     ? static_cast<std::uint8_t>(t[i]) * 256u + static_cast<std::uint8_t>(t[i + 1])
                                     : static_cast<std::uint8_t>(t[i]);
      if (!want_chr && unit == static_cast<std::uint8_t>(pattern[0])) want_chr = s + static_cast<std::uint32_t>(i);
      if (!want_str && t.compare(i, pattern.size(), pattern) == 0) want_str = s + static_cast<std::uint32_t>(i);
    }
    EXPECT_EQ(call(bi_strchr, {s, static_cast<std::uint8_t>(pattern[0])}), want_chr) << round;
    EXPECT_EQ(call(bi_strstr, {s, text(pattern)}), want_str) << round;
  }
}

// Tokens skip runs of delimiters and keep double-byte characters whole. Each VM thread keeps
// its own continuation (a script test runs two threads); host code, as here, has one of its own.
TEST_F(StringBuiltins, TokensSkipDelimitersAndKeepCharactersWhole) {
  reset_tokenizers();
  const std::uint32_t a = text(",ab" HYO ",,cd|" PO "|");
  const std::uint32_t delimiters = text(",|");
  EXPECT_EQ(read(call(bi_strtok, {a, delimiters})), "ab" HYO);
  EXPECT_EQ(read(call(bi_strtok, {0, delimiters})), "cd");
  EXPECT_EQ(read(call(bi_strtok, {0, delimiters})), PO);  // its trail byte is no '|'
  EXPECT_EQ(call(bi_strtok, {0, delimiters}), 0u);
  EXPECT_EQ(call(bi_strtok, {0, delimiters}), 0u);
}

// A string without a terminator ends where accessible memory ends, never past it.
TEST_F(StringBuiltins, UnterminatedStringStopsAtTheEndOfAccessibleMemory) {
  const std::uint32_t hyo = text(HYO), hyo_bang = text(HYO "!");
  const std::uint32_t top = static_cast<std::uint32_t>(vm::g_accessible_top.load());
  const std::uint32_t tail = top - 4;
  char saved[4];
  ASSERT_TRUE(vm::read_bytes(tail, saved, 4));
  vm::write_bytes(tail, "ab" HYO, 4);
  EXPECT_EQ(call(bi_strlen, {tail}), 4u);
  EXPECT_EQ(call(bi_strclen, {tail}), 3u);
  EXPECT_EQ(call(bi_hash32, {tail}), hash32("ab" HYO));
  EXPECT_EQ(call(bi_strchr, {tail, 0}), 0u);  // there is no terminator to find
  EXPECT_EQ(call(bi_strchr, {tail, 0x955C}), tail + 2);
  EXPECT_EQ(call(bi_strstr, {tail, hyo}), tail + 2);
  EXPECT_EQ(call(bi_strstr, {tail, hyo_bang}), 0u);
  const std::uint32_t copy = call(bi_strdup, {tail});
  EXPECT_EQ(read(copy), "ab" HYO);
  vm::free(copy);
  vm::write_bytes(tail, saved, 4);
}

}  // namespace
}  // namespace vorane::runtime::testing
