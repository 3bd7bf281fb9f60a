// sprintf and ftoa against the host C library for the common conversions, the Windows-only
// syntax, the argument words (two per double and per 64-bit integer), and output that would
// not fit.
#include <cstdio>

#include "script_fixture.h"

namespace vorane::runtime::testing {
namespace {

// Gives the host C library's own output for a format, as the oracle for the cases below, returning
// exactly the n characters snprintf reports writing into its 512-byte buffer.
template <class... T>
std::string c_format(const char* format, T... values) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(n));
}

// A script passes a double as two words, low word first: 1.0 has the bit pattern
// 0x3FF0000000000000, so lo gives 0 and hi gives 0x3FF00000.
std::uint32_t lo(double d) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(d)); }
std::uint32_t hi(double d) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(d) >> 32); }
// The same split for 64-bit integers. The cast to unsigned before the shift keeps the high word's
// bits as they are, so -1 gives 0xFFFFFFFF for both halves.
std::uint32_t lo64(std::int64_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t hi64(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32); }
// The word a script pushes for a negative int, for example -5 becomes 0xFFFFFFFB.
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

class Format : public ScriptTest {
 protected:
  // sprintf into a fresh buffer; the text written, with `count` the result.
  std::string sprintf(const std::string& format, std::vector<std::uint32_t> values, std::int32_t* count = nullptr) {
    // Arguments go in sprintf's order: the 1024-byte destination, the format's address, then the
    // value words exactly as given.
    const std::uint32_t destination = text("", 1024);
    std::vector<std::uint32_t> words = {destination, text(format)};
    words.insert(words.end(), values.begin(), values.end());
    const std::int32_t n = as_int(call(bi_sprintf, words));
    if (count) *count = n;
    // The returned count must equal the length read back. A case whose output holds a NUL byte
    // would fail this check, which is why the NUL case further down calls bi_sprintf directly and
    // checks raw bytes.
    EXPECT_EQ(static_cast<std::size_t>(n), read(destination).size()) << format;
    return read(destination);
  }
};

// Each case gives the formatter full 32-bit words and gives snprintf native values. The casts on
// the %h and %hh row show the narrowing the formatter has to apply itself: 70000 as a short is
// 4464, 200 as a signed char is -56, and 300 as an unsigned char is 44.
TEST_F(Format, MatchesTheHostLibrary) {
  const std::uint32_t abc = text("abc"), abcdef = text("abcdef");
  struct Case {
    const char* format;
    std::vector<std::uint32_t> words;
    std::string expected;
  } cases[] = {
      {"%d %i %u", {u(-5), 7, 4000000000u}, c_format("%d %i %u", -5, 7, 4000000000u)},
      {"%5d|%-5d|%05d|%+d|% d", {42, u(-42), 7, 3, 3}, c_format("%5d|%-5d|%05d|%+d|% d", 42, -42, 7, 3, 3)},
      {"%x %X %#x %o %#o", {255, 255, 255, 8, 8}, c_format("%x %X %#x %o %#o", 255, 255, 255, 8, 8)},
      {"%.3d|%8.3d|%-8.3x|%.0d|", {5, u(-5), 10, 0}, c_format("%.3d|%8.3d|%-8.3x|%.0d|", 5, -5, 10, 0)},
      {"%hd %hu %hhd %hhu", {70000, 70000, 200, 300},
       c_format("%hd %hu %hhd %hhu", static_cast<short>(70000), static_cast<unsigned short>(70000),
                static_cast<signed char>(200), static_cast<unsigned char>(300))},
      {"%lld|%llx|%d", {lo64(-1234567890123), hi64(-1234567890123), lo64(0x123456789ab), hi64(0x123456789ab), 9},
       c_format("%lld|%llx|%d", -1234567890123LL, 0x123456789abLL, 9)},
      {"%f %e %g %E %G", {lo(3.14159), hi(3.14159), lo(31415.9), hi(31415.9), lo(0.0001234), hi(0.0001234),
                          lo(1e-10), hi(1e-10), lo(1e20), hi(1e20)},
       c_format("%f %e %g %E %G", 3.14159, 31415.9, 0.0001234, 1e-10, 1e20)},
      {"%.2f|%10.3f|%-10.1e|%+.0f|%#.0f|%g", {lo(2.675), hi(2.675), lo(-1.5), hi(-1.5), lo(12345.678), hi(12345.678),
                                              lo(2.5), hi(2.5), lo(3.0), hi(3.0), lo(100000.0), hi(100000.0)},
       c_format("%.2f|%10.3f|%-10.1e|%+.0f|%#.0f|%g", 2.675, -1.5, 12345.678, 2.5, 3.0, 100000.0)},
      {"%a %A", {lo(1.0), hi(1.0), lo(-0.75), hi(-0.75)}, c_format("%a %A", 1.0, -0.75)},
      {"%*d|%-*d|%.*f", {6, 42, 4, 7, 2, lo(3.14159), hi(3.14159)}, c_format("%*d|%-*d|%.*f", 6, 42, 4, 7, 2, 3.14159)},
      {"%*d|", {u(-6), 42}, c_format("%*d|", -6, 42)},
      {"%s|%10s|%-10s|%.2s", {abc, abc, abc, abcdef}, c_format("%s|%10s|%-10s|%.2s", "abc", "abc", "abc", "abcdef")},
      {"%c%c%5c|%-3c|", {'x', 'y', 'z', 'w'}, c_format("%c%c%5c|%-3c|", 'x', 'y', 'z', 'w')},
      {"100%% %d", {1}, c_format("100%% %d", 1)},
  };
  // The format string is streamed into the failure message so that a failing row can be
  // identified.
  for (const Case& c : cases) EXPECT_EQ(sprintf(c.format, c.words), c.expected) << c.format;
}

// The conversions scripts use, against literal text worked out from the C rules (the host
// library above is what the formatter itself calls, so it cannot be the only oracle).
TEST_F(Format, CommonConversionsAsWritten) {
  // These literals come from the C rules rather than from snprintf. They cover the same rows as
  // above except the %h, %ll and %a ones.
  const std::uint32_t abc = text("abc"), abcdef = text("abcdef");
  struct Case {
    const char* format;
    std::vector<std::uint32_t> words;
    const char* expected;
  } cases[] = {
      {"%d %i %u", {u(-5), 7, 4000000000u}, "-5 7 4000000000"},
      {"%5d|%-5d|%05d|%+d|% d", {42, u(-42), 7, 3, 3}, "   42|-42  |00007|+3| 3"},
      {"%x %X %#x %o %#o", {255, 255, 255, 8, 8}, "ff FF 0xff 10 010"},
      {"%.3d|%8.3d|%-8.3x|%.0d|", {5, u(-5), 10, 0}, "005|    -005|00a     ||"},
      {"%f %e %g %E %G", {lo(3.14159), hi(3.14159), lo(31415.9), hi(31415.9), lo(0.0001234), hi(0.0001234),
                          lo(1e-10), hi(1e-10), lo(1e20), hi(1e20)},
       "3.141590 3.141590e+04 0.0001234 1.000000E-10 1E+20"},
      // 2.675 is stored just below, 2.5 exactly: it rounds to even.
      {"%.2f|%10.3f|%-10.1e|%+.0f|%#.0f|%g", {lo(2.675), hi(2.675), lo(-1.5), hi(-1.5), lo(12345.678), hi(12345.678),
                                              lo(2.5), hi(2.5), lo(3.0), hi(3.0), lo(100000.0), hi(100000.0)},
       "2.67|    -1.500|1.2e+04   |+2|3.|100000"},
      {"%*d|%-*d|%.*f", {6, 42, 4, 7, 2, lo(3.14159), hi(3.14159)}, "    42|7   |3.14"},
      {"%s|%10s|%-10s|%.2s", {abc, abc, abc, abcdef}, "abc|       abc|abc       |ab"},
      {"%c%c%5c|%-3c|", {'x', 'y', 'z', 'w'}, "xy    z|w  |"},
      {"100%% %d", {1}, "100% 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(sprintf(c.format, c.words), c.expected) << c.format;
}

// %I64d takes two words while %I32d and %ld take one each. %lf and %Lf are both plain doubles of
// two words, so the %d that follows them still reads its own word.
TEST_F(Format, WindowsSyntaxAndWordUse) {
  const std::uint32_t wide = block(8);
  vm::write_bytes(wide, "\x42\x30\x41\x00\x00\x00", 6);  // UTF-16 "あA"
  const std::uint32_t kanji = text("\x95\x5C\x8E\xA6");   // 表示
  struct Case {
    const char* format;
    std::vector<std::uint32_t> words;
    std::string expected;
  } cases[] = {
      {"%I64d|%I32d|%d", {lo64(-5000000000), hi64(-5000000000), u(-1), 3}, "-5000000000|-1|3"},
      {"%ld|%lu|%d", {u(-1), u(-1), 4}, "-1|4294967295|4"},         // long is 32 bits
      {"%lf|%Lf|%d", {lo(2.5), hi(2.5), lo(0.25), hi(0.25), 5}, "2.500000|0.250000|5"},
      {"%s|%5s", {0, 0}, "(null)|(null)"},
      {"%p|%12p", {0x1234, 0xABCDEF01u}, "00001234|    ABCDEF01"},
      {"%n|%d", {0x10000, 5}, "|5"},                                // %n writes nothing
      {"%S|%C|%lc", {wide, 0x30A2, 'q'}, "\x82\xA0" "A|\x83\x41|q"},
      {"%.3s|", {kanji}, "\x95\x5C|"},                             // never half a character
      {"%d %d %d", {1}, "1 0 0"},                                   // missing words read as 0
      {"%y|%", {}, "y|"},
  };
  // The %n word is consumed but nothing is stored through it. %.3s stops after two bytes because
  // the third byte would begin a second double-byte character. A lone trailing % is dropped, and
  // an unknown conversion prints its letter.
  for (const Case& c : cases) EXPECT_EQ(sprintf(c.format, c.words), c.expected) << c.format;

  // The six x's are there so that it shows which bytes sprintf actually overwrote.
  const std::uint32_t destination = text("xxxxxx");
  // The call writes 'a', a NUL from %c, 'b' and a terminator, so the returned count of 3 includes
  // the embedded NUL.
  EXPECT_EQ(as_int(call(bi_sprintf, {destination, text("a%cb"), 0})), 3);  // a NUL byte counts
  EXPECT_EQ(bytes(destination, 4), std::string("a\0b\0", 4));
}

// Only the word 77 lies below the top of accessible memory. Every later word reads as 0: %d gives
// 0, a null %s gives (null), and %f built from two zero words gives 0.000000. The original word is
// restored afterwards.
TEST_F(Format, WordsAreReadOnlyFromAccessibleMemory) {
  const std::uint32_t top = static_cast<std::uint32_t>(vm::g_accessible_top.load());
  std::uint32_t saved;
  vm::read_bytes(top - 4, &saved, 4);
  vm::store_word(top - 4, 77);
  WordReader words(top - 4);
  EXPECT_EQ(format_words("%d %d %s %f", words).text, "77 0 (null) 0.000000");
  vm::store_word(top - 4, saved);
}

TEST_F(Format, OutputThatDoesNotFitIsNotWritten) {
  WordReader none(0);
  // With a limit of 5, the text "0 and more" is cut after "0 and" and the result is marked
  // incomplete.
  const Formatted cut = format_words("%d and more", none, 5);
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.text, "0 and");

  // A huge width fails at once without writing or building the text.
  const std::uint32_t destination = text("keep");
  // These widths and precisions are rejected with -1 before anything is written, which is why the
  // destination still reads "keep".
  EXPECT_EQ(as_int(call(bi_sprintf, {destination, text("%2000000000d"), 1})), -1);
  EXPECT_EQ(as_int(call(bi_sprintf, {destination, text("%.2000000000f"), 0, 0})), -1);
  EXPECT_EQ(read(destination), "keep");
  // The text must fit between the destination and the end of accessible memory.
  const std::uint32_t top = static_cast<std::uint32_t>(vm::g_accessible_top.load());
  // Four bytes remain below the top, but "four" needs five with its terminator, so the call gives
  // -1. A destination of 0 fails the same way.
  EXPECT_EQ(as_int(call(bi_sprintf, {top - 4, text("%s"), text("four")})), -1);
  EXPECT_EQ(as_int(call(bi_sprintf, {0, text("x")})), -1);
  // A huge precision on %g is exact digits, not padding: it still fits.
  std::int32_t n = 0;
  // For %g the precision is a maximum number of significant digits and trailing zeros are removed,
  // so 0.5 stays "0.5".
  EXPECT_EQ(sprintf("%.2000000000g", {lo(0.5), hi(0.5)}, &n), "0.5");
}

TEST_F(Format, FtoaWritesSixDecimals) {
  struct Case {
    float value;
    const char* expected;
  } cases[] = {{1.5f, "1.500000"}, {-0.1f, "-0.100000"}, {0.0f, "0.000000"}, {3.4e38f, nullptr}};
  for (const Case& c : cases) {
    const std::uint32_t destination = text("", 64);
    EXPECT_EQ(call(bi_ftoa, {destination, word(c.value)}), 1u);
    EXPECT_EQ(read(destination), c.expected ? c.expected : c_format("%f", static_cast<double>(c.value)));
  }
}

}  // namespace
}  // namespace vorane::runtime::testing
