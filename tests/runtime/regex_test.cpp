// Regular expressions through the built-ins: the library's own Japanese match vectors (in
// tests/data/oniguruma) and a few of our own in its form (x2: pattern, text, match from, to;
// n: no match), written in code page 932; 0x5C trail bytes (表, ソ, 能) in patterns, texts and
// classes, the region record in script memory, and bad handles, regions and texts.
#include <fstream>

#include "script_fixture.h"

namespace vorane::runtime {
namespace {

class RegexTest : public testing::ScriptTest {
 protected:
  ~RegexTest() override { release_regexes(); }
  static std::string cp(const std::string& utf8) { return platform::utf8_to_cp932(utf8).value(); }
  std::uint32_t compile(const std::string& pattern) { return call(bi_reg_new, {text(pattern)}); }
  // Search over the whole text: the group's [begin, end) in the match or {-1, -1}.
  std::pair<int, int> search(const std::string& pattern, const std::string& subject, std::uint32_t group = 0) {
    const std::uint32_t regex = compile(pattern);
    EXPECT_NE(regex, 0u) << pattern;
    const std::uint32_t region = call(bi_match_new, {});
    const std::uint32_t length = static_cast<std::uint32_t>(subject.size());
    const int at = as_int(call(bi_reg_search, {regex, text(subject), length, 0, length, region}));
    std::pair<int, int> found{-1, -1};
    if (at >= 0)
      found = {as_int(vm::load_word(vm::load_word(region + 8) + 4 * group)),
               as_int(vm::load_word(vm::load_word(region + 12) + 4 * group))};
    call(bi_match_free, {region});
    call(bi_reg_free, {regex});
    return found;
  }
};

TEST_F(RegexTest, ShiftJisVectors) {
  struct Vector {
    const char* pattern;
    const char* text;
    int from, to;  // -1: no match
  } vectors[] = {
      {"", "", 0, 0},           {"^", "", 0, 0},           {"a", "a", 0, 1},
      {"あ", "あ", 0, 2},       {"い", "あい", 2, 4},      {"あ|い", "うい", 2, 4},
      {"[あ-ん]+", "アあいう", 2, 8}, {"[^あ]", "あい", 2, 4}, {".", "漢", 0, 2},
      {"..", "漢字", 0, 4},     {"漢字$", "漢字", 0, 4},   {"\\w+", "漢字a", 0, 5},
      {"(?i)a", "A", 0, 1},     {"う", "あい", -1, -1},    {"あ{2}", "ああ", 0, 4},
      {"(あ)\\1", "ああ", 0, 4}, {"\\bあ", "あ", 0, 2},     {"あ*?い", "あああい", 0, 8},
  };
  for (const Vector& v : vectors)
    EXPECT_EQ(search(cp(v.pattern), cp(v.text)), std::make_pair(v.from, v.to)) << v.pattern << " in " << v.text;
}

// One line of the library's vector file: x2("pattern", "text", from, to);, x3(..., group);
// or n("pattern", "text");, its strings in C's escapes over UTF-8 text.
struct LibraryVector {
  std::string kind, pattern, text;
  int from = -1, to = -1;
  std::uint32_t group = 0;
};

// A C string literal from `at` (on its opening quote) in code page 932: the UTF-8 runs are
// converted, the escapes give their bytes as they stand.
std::string c_literal(const std::string& line, std::size_t& at) {
  std::string out, run;
  const auto flush = [&] {
    out += platform::utf8_to_cp932(run).value();
    run.clear();
  };
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      run += line[at];
      continue;
    }
    const char c = line[++at];
    flush();
    if (c == 'x') {
      out += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      out += c == 'n' ? '\n' : c;  // \\, \" and \? stand for themselves
    }
  }
  flush();
  ++at;
  return out;
}

std::vector<LibraryVector> library_vectors() {
  std::ifstream file(VORANE_TESTDATA "/oniguruma/japanese_vectors.txt");
  std::vector<LibraryVector> vectors;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    LibraryVector v;
    std::size_t at = line.find('(');
    v.kind = line.substr(0, at);
    v.pattern = c_literal(line, at = line.find('"', at));
    v.text = c_literal(line, at = line.find('"', at));
    if (v.kind != "n") std::sscanf(line.c_str() + at, ", %d, %d, %u", &v.from, &v.to, &v.group);
    vectors.push_back(v);
  }
  return vectors;
}

TEST_F(RegexTest, TheLibrarysJapaneseVectorsInShiftJis) {
  const std::vector<LibraryVector> vectors = library_vectors();
  ASSERT_EQ(vectors.size(), 277u);
  for (const LibraryVector& v : vectors)
    EXPECT_EQ(search(v.pattern, v.text, v.group), std::make_pair(v.from, v.to)) << v.kind << " " << v.pattern << " in " << v.text;
}

TEST_F(RegexTest, TrailBytes0x5CAreNeverABackslash) {
  const std::string hyo = cp("表"), so = cp("ソ"), no = cp("能");
  ASSERT_EQ(hyo[1], '\\');
  // In a pattern the trail byte escapes nothing; in a class it is part of its character.
  EXPECT_EQ(search(hyo + "n", "x" + hyo + "n"), std::make_pair(1, 4));
  EXPECT_EQ(search("[" + so + no + "]+", "a" + no + so), std::make_pair(1, 5));
  EXPECT_EQ(search("\\\\", hyo), std::make_pair(-1, -1));
  EXPECT_EQ(search("\\x5c", so + no), std::make_pair(-1, -1));
  EXPECT_EQ(search("[\\\\]", hyo + "\\"), std::make_pair(2, 3));
}

TEST_F(RegexTest, RegionRecordFollowsEveryCall) {
  const std::uint32_t regex = compile("(a)(b)?");
  const std::uint32_t region = call(bi_match_new, {});
  EXPECT_EQ(bytes(region, 16), std::string(16, '\0'));
  EXPECT_EQ(call(bi_reg_search, {regex, text("xab"), 3, 0, 3, region}), 1u);
  EXPECT_EQ(vm::load_word(region + 4), 3u);
  const std::uint32_t begin = vm::load_word(region + 8), end = vm::load_word(region + 12);
  EXPECT_EQ(vm::load_word(begin + 8), 2u);
  EXPECT_EQ(vm::load_word(end + 8), 3u);
  // A mismatch is copied out too.
  EXPECT_EQ(as_int(call(bi_reg_match, {regex, text("xab"), 3, 0, region})), -1);
  EXPECT_EQ(as_int(vm::load_word(begin)), -1);
  EXPECT_EQ(call(bi_reg_match, {regex, text("xab"), 3, 1, region}), 2u);
  EXPECT_EQ(call(bi_match_clear, {region}), 1u);
  EXPECT_EQ(vm::load_word(region + 4), 3u);
  EXPECT_EQ(as_int(vm::load_word(end + 4)), -1);
  // A scribbled record is not followed: the next call writes the arrays it knows.
  vm::store_word(region + 8, 0x10);
  EXPECT_EQ(call(bi_reg_search, {regex, text("ab"), 2, 0, 2, region}), 0u);
  EXPECT_EQ(vm::load_word(region + 8), begin);
  EXPECT_EQ(call(bi_match_free, {region}), 1u);
  EXPECT_EQ(call(bi_match_free, {region}), 0u);
}

TEST_F(RegexTest, StartAndRangeAreLimitedToTheLength) {
  const std::uint32_t regex = compile("b");
  const std::uint32_t subject = text("abab");
  EXPECT_EQ(call(bi_reg_search, {regex, subject, 4, 2, 0xFFFFFFFFu, 0}), 3u);
  EXPECT_EQ(call(bi_reg_search, {regex, subject, 4, 4, 0, 0}), 3u);  // backward from the end
  EXPECT_EQ(as_int(call(bi_reg_search, {regex, subject, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0})), -1);
}

TEST_F(RegexTest, BadArgumentsGiveInvalidArgument) {
  constexpr int kInvalid = -30;
  const std::uint32_t regex = compile("a");
  const std::uint32_t subject = text("a");
  EXPECT_EQ(compile("(unclosed"), 0u);
  EXPECT_EQ(call(bi_reg_new, {0}), 0u);
  EXPECT_EQ(as_int(call(bi_reg_search, {regex + 1, subject, 1, 0, 1, 0})), kInvalid);   // unknown pattern
  EXPECT_EQ(as_int(call(bi_reg_search, {regex, subject, 1, 0, 1, subject})), kInvalid);  // not a region
  EXPECT_EQ(as_int(call(bi_reg_search, {regex, 0, 1, 0, 1, 0})), kInvalid);             // null text
  EXPECT_EQ(as_int(call(bi_reg_match, {regex, 0xFFFFFFF0u, 64, 0, 0})), kInvalid);      // past the space
  // A text ending inside a double-byte character.
  EXPECT_EQ(as_int(call(bi_reg_search, {regex, text(cp("あ")), 1, 0, 1, 0})), kInvalid);
  EXPECT_EQ(call(bi_reg_free, {regex}), 1u);
  EXPECT_EQ(as_int(call(bi_reg_match, {regex, subject, 1, 0, 0})), kInvalid);  // freed
  EXPECT_EQ(call(bi_match_clear, {0}), 0u);
}

}  // namespace
}  // namespace vorane::runtime
