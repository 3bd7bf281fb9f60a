// The compressed format: exact bits for small inputs, the widening and reset schedule read
// back by an independent code reader, round trips, and damaged streams refused.
#include <gtest/gtest.h>

#include <random>
#include <span>

#include "files/files.h"

namespace vorane::files {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes header(std::uint32_t size) {
  return {0x61, 0x63, 0x70, 0x00, static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
          static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
}

// A compressed file from (code, width) pairs, written most significant bit first.
using Codes = std::vector<std::pair<std::uint32_t, int>>;
Bytes stream(std::uint32_t size, const Codes& codes) {
  Bytes out = header(size);
  std::uint64_t bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    bits = bits << width | code;
    count += width;
    while (count >= 8) out.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
  }
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits << (8 - count)));
  return out;
}

TEST(Lzw, SmallInputsGiveExactBits) {
  // One byte: the header, the byte and the end code in 9 bits each, zero padding: 11 bytes.
  Bytes one = header(1);
  one.insert(one.end(), {0x2D, 0x40, 0x00});
  EXPECT_EQ(compress(bytes("Z")), one);

  // Codes 65 66 259 261 256: 261 is the code not yet in the dictionary ("ABA").
  Bytes abab = header(7);
  abab.insert(abab.end(), {0x20, 0x90, 0xA0, 0x70, 0x58, 0x00});
  EXPECT_EQ(compress(bytes("ABABABA")), abab);
  EXPECT_EQ(expand(abab), bytes("ABABABA"));

  // Nothing at all: the end code alone.
  EXPECT_EQ(compress(Bytes{}), stream(0, {{256, 9}}));
  EXPECT_EQ(expand(compress(Bytes{})), Bytes{});
}

// Reads the codes of a compressed file back, following 257 and 258 as a reader must.
struct CodeTrace {
  std::vector<std::uint32_t> codes;
  std::vector<int> widths;
};
// The test's own bit reader, one bit at a time, most significant first: the product's buffered
// reader is not the oracle of its own format.
class SlowBitReader {
 public:
  explicit SlowBitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool read(int width, std::uint32_t& value) {
    if (bit_ + static_cast<std::size_t>(width) > bytes_.size() * 8) return false;
    value = 0;
    for (int i = 0; i < width; ++i, ++bit_) value = value << 1 | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t bit_ = 0;
};

CodeTrace trace(const Bytes& file) {
  CodeTrace t;
  SlowBitReader reader(std::span<const std::uint8_t>(file).subspan(8));
  int width = 9;
  std::uint32_t code;
  while (reader.read(width, code)) {
    t.codes.push_back(code);
    t.widths.push_back(width);
    if (code == 256) break;
    if (code == 257) ++width;
    if (code == 258) width = 9;
  }
  return t;
}

TEST(Lzw, CodesWidenAtEachLimitAndResetAfterCode32767) {
  std::mt19937 random(7);
  Bytes noise(40000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  const Bytes file = compress(noise);
  const CodeTrace t = trace(file);
  ASSERT_FALSE(t.codes.empty());
  EXPECT_EQ(t.codes.back(), 256u);

  // Before the reset: one code per new entry 259…32767, with a widening after the entries
  // up to 511, 1023, …, 16383, and the reset written at 15 bits.
  std::size_t data_codes = 0, k = 0;
  std::vector<std::size_t> widened_after;
  for (; k < t.codes.size() && t.codes[k] != 258; ++k) {
    if (t.codes[k] == 257)
      widened_after.push_back(data_codes);
    else
      ++data_codes;
  }
  ASSERT_LT(k, t.codes.size()) << "no reset";
  EXPECT_EQ(data_codes, 32767u - 259 + 1);
  EXPECT_EQ(widened_after, (std::vector<std::size_t>{511 - 258, 1023 - 258, 2047 - 258, 4095 - 258, 8191 - 258, 16383 - 258}));
  EXPECT_EQ(t.widths[k], 15);
  // After it: 9 bits again, starting with a literal.
  EXPECT_EQ(t.widths[k + 1], 9);
  EXPECT_LT(t.codes[k + 1], 256u);
  EXPECT_EQ(expand(file), noise);
}

TEST(Lzw, RoundTrips) {
  std::mt19937 random(11);
  Bytes incompressible(1 << 16);
  for (auto& b : incompressible) b = static_cast<std::uint8_t>(random());
  // 10 MB of mixed data: text-like runs, zero runs, noise, long repeats (many resets). The
  // unoptimised sanitizer build takes 2 MB, which still crosses dozens of resets.
#ifdef VORANE_SANITIZED
  constexpr std::size_t kMixedBytes = 2u << 20;
#else
  constexpr std::size_t kMixedBytes = 10u << 20;
#endif
  Bytes mixed;
  mixed.reserve(kMixedBytes);
  const std::string_view words[] = {"the ", "script ", "plane ", "sprite ", "\x83\x5C", "\n"};
  while (mixed.size() < kMixedBytes) {
    switch (random() % 4) {
      case 0: for (int i = 0; i < 200; ++i) for (char c : words[random() % 6]) mixed.push_back(static_cast<std::uint8_t>(c)); break;
      case 1: mixed.insert(mixed.end(), random() % 3000, 0); break;
      case 2: for (int i = 0; i < 500; ++i) mixed.push_back(static_cast<std::uint8_t>(random())); break;
      case 3: mixed.insert(mixed.end(), random() % 2000, static_cast<std::uint8_t>(random())); break;
    }
  }
  mixed.resize(kMixedBytes);

  for (const Bytes* data : {&incompressible, &mixed}) {
    const Bytes file = compress(*data);
    const std::optional<Bytes> back = expand(file);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *data) << data->size() << " bytes";
  }
  EXPECT_LT(compress(mixed).size(), mixed.size() / 2);
}

TEST(Lzw, DamagedStreamsAreRefused) {
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"code above the next free code", stream(3, {{65, 9}, {260, 9}, {256, 9}})},
      {"first code not a literal", stream(1, {{259, 9}, {256, 9}})},
      {"first code a width change", stream(1, {{257, 9}, {65, 10}, {256, 10}})},
      {"width grown past 16 bits",
       stream(2, {{65, 9}, {257, 9}, {257, 10}, {257, 11}, {257, 12}, {257, 13}, {257, 14}, {257, 15}, {257, 16}, {65, 17}})},
      {"more output than the size", stream(1, {{65, 9}, {66, 9}, {256, 9}})},
      {"less output than the size", stream(3, {{65, 9}, {256, 9}})},
      {"stream cut before the end code", stream(3, {{65, 9}, {66, 9}})},
      {"a size of 4 GiB with a few bytes of stream", stream(0xFFFFFFFFu, {{65, 9}, {259, 9}, {260, 9}})},
      {"wrong magic", Bytes{0x61, 0x63, 0x70, 0x01, 0, 0, 0, 0}},
      {"header cut short", Bytes{0x61, 0x63, 0x70, 0x00, 0}},
  };
  for (const auto& c : cases) EXPECT_FALSE(expand(c.file)) << c.what;

}

TEST(Lzw, DictionaryFullWithoutAResetFailsCleanly) {
  // Widen to 16 bits, then literals: each adds an entry, up to code 65535 and no further.
  auto literals = [](std::size_t n) {
    Codes codes = {{'A', 9}};
    for (int width = 9; width < 16; ++width) codes.push_back({257, width});
    codes.insert(codes.end(), n, {'A', 16});
    codes.push_back({256, 16});
    return codes;
  };
  const std::size_t room = 65536 - 259;
  EXPECT_EQ(expand(stream(room + 1, literals(room))), Bytes(room + 1, 'A'));
  EXPECT_FALSE(expand(stream(room + 2, literals(room + 1))));
}

}  // namespace
}  // namespace vorane::files
