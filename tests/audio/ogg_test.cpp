// Ogg Vorbis reading against oggdec's raw decode of the same file, seeking, the comment, chains
// and damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "sound_fixture.h"

namespace vorane::audio {
namespace {

using testing_support::have_program;

class OggFixture : public SoundFixture {
 protected:
  void SetUp() override {
    if (!have_program("oggenc") || !have_program("oggdec") || !have_program("sox"))
      VORANE_REQUIRE_ORACLE(false, "oggenc, oggdec and sox");
  }
  // A stream serial number fixed by the file's name: files differ from each other (as the links
  // of a chain must) and stay the same from run to run.
  static unsigned serial_of(const std::string& name) {
    unsigned serial = 7;
    for (char c : name) serial = serial * 31 + static_cast<unsigned char>(c);
    return serial;
  }
  // A Vorbis file of `seconds` of a sweep and noise, encoded with `options`; the same bytes on
  // every run (repeatable noise, the serial number of its name), so damage lands in one place.
  bool encode(const std::string& name, int rate, int channels, const std::string& seconds, const std::string& options = "") {
    return sh("sox -R -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -b 16 src.wav synth " + seconds +
              " sine 200:3000 synth " + seconds + " pinknoise mix vol 0.7 && oggenc -Q -s " + std::to_string(serial_of(name)) + " " + options + " -o " + name + " src.wav");
  }
  std::vector<std::uint8_t> oggdec(const std::string& name) {
    EXPECT_TRUE(sh("oggdec -Q -R -o out.raw " + name));
    return load("out.raw");
  }
};

TEST_F(OggFixture, DecodesAsOggdecDoes) {
  struct Case {
    int rate, channels;
  } cases[] = {{44100, 2}, {22050, 1}, {11025, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " ch");
    ASSERT_TRUE(encode("a.ogg", c.rate, c.channels, "1.3"));
    const std::vector<std::uint8_t> oracle = oggdec("a.ogg");
    std::unique_ptr<SoundFile> f = SoundFile::open(load("a.ogg"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind(), SoundFile::Kind::ogg);
    EXPECT_EQ(f->format().rate, c.rate);
    EXPECT_EQ(f->format().channels, c.channels);
    EXPECT_EQ(f->format().bits, 16);
    const std::uint64_t frames = oracle.size() / (2 * c.channels);
    EXPECT_EQ(f->total_samples(), frames);
    EXPECT_EQ(f->decoded_bytes(), oracle.size());
    EXPECT_EQ(f->length_ms(), frames * 1000 / c.rate);
    // Uneven pieces, 1- and 3-byte ones among them, so frames split across reads.
    const std::vector<std::uint8_t> ours = read_all(*f, SIZE_MAX);
    EXPECT_EQ(ours.size(), oracle.size());
    EXPECT_TRUE(ours == oracle);
    std::vector<std::uint8_t> after(5, 1);
    EXPECT_EQ(f->read(after), 0u);
    EXPECT_EQ(after, std::vector<std::uint8_t>(5, 0));
  }
}

TEST_F(OggFixture, SeeksToASample) {
  ASSERT_TRUE(encode("a.ogg", 22050, 2, "1.3"));
  const std::vector<std::uint8_t> oracle = oggdec("a.ogg");
  std::unique_ptr<SoundFile> f = SoundFile::open(load("a.ogg"));
  ASSERT_TRUE(f);
  std::vector<std::uint8_t> piece(4000);
  f->read(piece);  // leave part of a frame pending: the seek must drop it
  std::vector<std::uint8_t> odd(3);
  f->read(odd);
  for (std::uint64_t sample : {std::uint64_t{12345}, std::uint64_t{0}, std::uint64_t{1000}, f->total_samples() - 100}) {
    SCOPED_TRACE(sample);
    ASSERT_TRUE(f->seek_sample(sample));
    const std::size_t at = static_cast<std::size_t>(sample * 4);
    const std::size_t expect = std::min(piece.size(), oracle.size() - at);
    EXPECT_EQ(f->read(piece), expect);
    EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(expect),
                           oracle.begin() + static_cast<std::ptrdiff_t>(at)));
  }
  EXPECT_FALSE(f->seek_sample(f->total_samples() + 1));
  EXPECT_FALSE(f->seek_sample(~std::uint64_t{0}));
  // Seeking back after the end plays again.
  f->read(piece);
  ASSERT_TRUE(f->seek_sample(0));
  EXPECT_EQ(f->read(piece), piece.size());
}

TEST_F(OggFixture, FirstCommentField) {
  struct Case {
    const char* options;
    std::optional<std::string> comment;
  } cases[] = {
      {"", std::nullopt},
      {"-c COMMENT=loop:1200", "loop:1200"},
      {"-c TITLE=x -c COMMENT=first -c COMMENT=second", "first"},
      {"-c COMMENT=", ""},
      {"-c comment=lower", std::nullopt},  // the field name is matched byte for byte
      {"-c COMMENTS=x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(encode("c.ogg", 8000, 1, "0.1", c.options));
    std::unique_ptr<SoundFile> f = SoundFile::open(load("c.ogg"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->comment(), c.comment);
  }
}

TEST_F(OggFixture, ChainedLinks) {
  ASSERT_TRUE(encode("a.ogg", 22050, 2, "0.5"));
  ASSERT_TRUE(encode("b.ogg", 22050, 2, "0.4"));
  ASSERT_TRUE(encode("c.ogg", 11025, 1, "0.4"));
  const std::vector<std::uint8_t> a = oggdec("a.ogg"), b = oggdec("b.ogg");
  std::vector<std::uint8_t> a_then_b = a;
  a_then_b.insert(a_then_b.end(), b.begin(), b.end());
  // The same format plays on into the second link; a change of format ends the sound there.
  const struct {
    const char* files;
    const std::vector<std::uint8_t>& plays;
  } cases[] = {{"a.ogg b.ogg", a_then_b}, {"a.ogg c.ogg b.ogg", a}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    ASSERT_TRUE(sh(std::string("cat ") + c.files + " > chain.ogg"));
    std::unique_ptr<SoundFile> f = SoundFile::open(load("chain.ogg"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->format().rate, 22050);
    EXPECT_EQ(f->decoded_bytes(), c.plays.size());  // the length counts what plays, no more
    const std::vector<std::uint8_t> got = read_all(*f, SIZE_MAX);
    EXPECT_EQ(got.size(), c.plays.size());
    EXPECT_TRUE(got == c.plays);
  }
}

TEST_F(OggFixture, HolesAreSkippedAsOggdecSkipsThem) {
  ASSERT_TRUE(encode("a.ogg", 22050, 2, "4"));
  const std::vector<std::uint8_t> good = load("a.ogg");
  const std::size_t whole = oggdec("a.ogg").size();
  std::vector<std::size_t> pages;
  for (std::size_t i = 0; i + 4 <= good.size(); ++i)
    if (std::memcmp(&good[i], "OggS", 4) == 0) pages.push_back(i);
  ASSERT_GE(pages.size(), 6u);
  const std::size_t middle = pages[pages.size() / 2], next = pages[pages.size() / 2 + 1];
  struct Case {
    const char* what;
    std::vector<std::uint8_t> image;
  } cases[] = {
      {"a page missing", {}},
      {"a page failing its checksum", good},
  };
  cases[0].image.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(middle));
  cases[0].image.insert(cases[0].image.end(), good.begin() + static_cast<std::ptrdiff_t>(next), good.end());
  cases[1].image[middle + 40] ^= 0xFF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    save("h.ogg", c.image);
    const std::vector<std::uint8_t> oracle = oggdec("h.ogg");
    ASSERT_LT(oracle.size(), whole);
    std::unique_ptr<SoundFile> f = SoundFile::open(c.image);
    ASSERT_TRUE(f);
    EXPECT_TRUE(read_all(*f, SIZE_MAX) == oracle);  // on past the hole to the end
  }
}

TEST_F(OggFixture, DamagedFilesEndWithoutHanging) {
  ASSERT_TRUE(encode("a.ogg", 22050, 2, "1"));
  const std::vector<std::uint8_t> good = load("a.ogg");
  const std::size_t limit = 1 << 22;
  // Cut short: the total is unknown or short, the read stops where the pages do.
  for (std::size_t keep : {good.size() / 2, good.size() - 1, std::size_t{6000}}) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
    if (std::unique_ptr<SoundFile> f = SoundFile::open(cut)) {
      EXPECT_LT(read_all(*f, limit).size(), limit);
    }
  }
  // Only the capture pattern, or the headers and nothing else.
  EXPECT_FALSE(SoundFile::open(bytes_of("OggS")));
  EXPECT_FALSE(SoundFile::open(bytes_of(std::string("OggS") + std::string(200, '\0'))));
}

// Ogg's page checksum: CRC-32, polynomial 0x04C11DB7, not reflected, starting from 0.
std::uint32_t page_crc(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= std::uint32_t{p[i]} << 24;
    for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

TEST_F(OggFixture, AnAbsurdLastGranuleMeansAnUnknownTotal) {
  // Long enough for several audio pages: vorbisfile trusts the last page's granule then.
  ASSERT_TRUE(encode("a.ogg", 22050, 2, "4"));
  const std::vector<std::uint8_t> good = load("a.ogg");
  std::size_t last = 0;
  for (std::size_t i = 0; i + 4 <= good.size(); ++i)
    if (std::memcmp(&good[i], "OggS", 4) == 0) last = i;
  // The last page's granule position (bytes 6-13) claims `granule` samples, checksum redone.
  auto with_granule = [&](std::uint64_t granule) {
    std::vector<std::uint8_t> v = good;
    for (int i = 0; i < 8; ++i) v[last + 6 + i] = static_cast<std::uint8_t>(granule >> (8 * i));
    std::memset(&v[last + 22], 0, 4);
    const std::uint32_t crc = page_crc(&v[last], v.size() - last);
    for (int i = 0; i < 4; ++i) v[last + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return v;
  };
  struct Case {
    std::uint64_t granule, total;
  } cases[] = {{80000, 80000}, {std::uint64_t{1} << 40, std::uint64_t{1} << 40}, {(std::uint64_t{1} << 40) + 1, 0}, {std::uint64_t{1} << 62, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.granule);
    std::unique_ptr<SoundFile> f = SoundFile::open(with_granule(c.granule));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->total_samples(), c.total);
    EXPECT_EQ(f->decoded_bytes(), c.total * 4);
    EXPECT_EQ(f->length_ms(), c.total * 1000 / 22050);
    EXPECT_LT(read_all(*f, 1 << 22).size(), std::size_t{1} << 22);
  }
}

TEST_F(OggFixture, MoreThanTwoChannelsAreRefused) {
  // The mixer takes mono and stereo only.
  ASSERT_TRUE(encode("a.ogg", 22050, 3, "0.2"));
  EXPECT_FALSE(SoundFile::open(load("a.ogg")));
  ASSERT_TRUE(encode("b.ogg", 22050, 2, "0.2"));
  EXPECT_TRUE(SoundFile::open(load("b.ogg")));
}

}  // namespace
}  // namespace vorane::audio
