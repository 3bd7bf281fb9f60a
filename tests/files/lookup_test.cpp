// The lookup rules: FileSystem bits, archives named after leading directories, member names
// without regard to ASCII case, the secondary root with CD-DIR, and member windows.
#include <gtest/gtest.h>

#include "files_fixture.h"

namespace vorane::files {
namespace {

class Lookup : public InScratchFolder {
 protected:
  static void use(int file_system, std::string cd_dir = {}, std::string secondary_root = {}) {
    FileOptions o;
    o.file_system = file_system;
    o.cd_dir = std::move(cd_dir);
    o.secondary_root = std::move(secondary_root);
    configure(o);
  }
};

TEST_F(Lookup, FileSystemBitsChooseBetweenPlainFilesAndArchives) {
  dir_.write("data/a.txt", "plain a");
  dir_.write("top.txt", "top");
  write_archive("data.bin", {{"a.txt", "member a"}, {"b.txt", "member b"}});
  const struct {
    int file_system;
    const char* name;
    const char* expected;
  } cases[] = {
      {1, "data\\a.txt", "member a"}, {1, "top.txt", "<none>"},     {1, "data\\b.txt", "member b"},
      {2, "data\\a.txt", "plain a"},  {2, "top.txt", "top"},        {2, "data\\b.txt", "<none>"},
      {3, "data\\a.txt", "plain a"},  {3, "data\\b.txt", "member b"}, {3, "top.txt", "top"},
      {0, "data\\a.txt", "plain a"},  {0, "data\\b.txt", "member b"},
      {1, "data/b.txt", "member b"},
  };
  for (const auto& c : cases) {
    use(c.file_system);
    EXPECT_EQ(contents(c.name), c.expected) << "FileSystem " << c.file_system << ", " << c.name;
  }
}

TEST_F(Lookup, EveryLeadingDirectoryIsTriedAsAnArchive) {
  write_archive("data.bin", {{"other.png", "x"}});
  write_archive("data/bg.bin", {{"sky.png", "from data\\bg.bin"}});
  EXPECT_EQ(contents("data\\bg\\sky.png"), "from data\\bg.bin");

  // The shortest archive name is tried first.
  write_archive("data.bin", {{"bg\\sky.png", "from data.bin"}});
  EXPECT_EQ(contents("data\\bg\\sky.png"), "from data.bin");
  EXPECT_EQ(contents("DATA\\BG\\SKY.PNG"), "from data.bin");
}

TEST_F(Lookup, MemberNamesIgnoreAsciiCaseAndKeepKanaAndKanjiWhole) {
  write_archive("Gfx.bin", {{"Bg\\ソラ.PNG", "sora"}, {"表\\Ａ.png", "full-width A"}, {"ﾃｽﾄ.txt", "half-width"}});
  EXPECT_EQ(contents("gfx\\bG\\ソラ.png"), "sora");      // ソ ends in byte 0x5C, which is no separator
  EXPECT_EQ(contents("GFX\\表\\Ａ.PNG"), "full-width A");
  EXPECT_EQ(contents("gfx\\表\\ａ.png"), "<none>");       // full-width letters keep their case
  EXPECT_EQ(contents("gfx\\ﾃｽﾄ.TXT"), "half-width");
  EXPECT_EQ(contents("gfx\\ゾラ.png"), "<none>");
}

TEST_F(Lookup, ArchiveNamedInKanjiWithATrailByte0x5C) {
  write_archive("表示.bin", {{"x.png", "shown"}});
  EXPECT_EQ(contents("表示\\x.png"), "shown");
}

TEST_F(Lookup, DamagedArchiveStopsTheLookup) {
  write_archive("data/bg.bin", {{"sky.png", "sky"}});
  dir_.write("data.bin", "VRN-ARC1 not an archive at all");
  EXPECT_EQ(contents("data\\bg\\sky.png"), "<none>");
  dir_.write("data.bin", "VRN");  // short header
  EXPECT_EQ(contents("data\\bg\\sky.png"), "<none>");
  std::filesystem::remove(dir_ / "data.bin");
  EXPECT_EQ(contents("data\\bg\\sky.png"), "sky");
}

TEST_F(Lookup, MembersSeekAndReadOnlyInsideTheirWindow) {
  write_archive("d.bin", {{"a", "0123456789"}, {"b", "NEIGHBOUR"}});
  std::optional<FastFile> f = FastFile::open("d\\a");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->is_member());
  EXPECT_EQ(f->size(), 10);
  EXPECT_EQ(f->seek(10, 0), 10);   // exactly the size
  EXPECT_EQ(f->seek(11, 0), -1);   // one past
  EXPECT_EQ(f->seek(-1, 0), -1);
  EXPECT_EQ(f->seek(-10, 2), 0);
  EXPECT_EQ(f->seek(-11, 2), -1);
  EXPECT_EQ(f->seek(1, 2), -1);
  EXPECT_EQ(f->seek(4, 0), 4);
  EXPECT_EQ(f->seek(6, 1), 10);
  EXPECT_EQ(f->seek(1, 1), -1);
  EXPECT_EQ(f->seek(-10, 1), 0);
  EXPECT_EQ(f->seek(7, 9), 7);     // an unknown origin gives the offset back and moves nothing

  char buffer[16] = {};
  EXPECT_EQ(f->read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "012");
  f->seek(-2, 2);
  EXPECT_EQ(f->read(buffer, sizeof buffer), 2u);  // shortened at the member's end
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(f->read(buffer, sizeof buffer), 0u);

  f->seek(0, 0);
  std::uint8_t byte;
  std::uint16_t half;
  EXPECT_TRUE(f->read_u8(byte));
  EXPECT_EQ(byte, '0');
  EXPECT_TRUE(f->read_u16(half));
  EXPECT_EQ(half, '1' | '2' << 8);
}

TEST_F(Lookup, SecondaryRootWithCdDir) {
  dir_.write("cd/Game/img/a.png", "cd a");
  dir_.write("cd/abs/b.png", "cd b");
  write_archive("cd/Game/pack.bin", {{"x.txt", "cd member"}});
  dir_.write("local.txt", "local");

  use(3, "game", dir_ / "cd");
  EXPECT_EQ(contents("img\\a.png"), "cd a");       // CD-DIR goes in front; case-insensitive below the root
  EXPECT_EQ(contents("\\abs\\b.png"), "cd b");     // a rooted directory does not take CD-DIR
  EXPECT_EQ(contents("c:\\abs\\b.png"), "cd b");   // nor does the drive matter
  EXPECT_EQ(contents("pack\\x.txt"), "cd member"); // archives are looked for there too
  EXPECT_EQ(contents("local.txt"), "local");       // the plain file first
  EXPECT_EQ(contents("img\\missing.png"), "<none>");

  use(3, "game");  // no root: CD-DIR alone means nothing
  EXPECT_EQ(contents("img\\a.png"), "<none>");
}

TEST_F(Lookup, ExpandableFileOverAPlainFilePassesThrough) {
  dir_.write("p.txt", "abcdef");
  std::unique_ptr<ExpFile> f = ExpFile::open("p.txt");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->in_memory());
  EXPECT_EQ(f->size(), 6);
  EXPECT_EQ(f->seek(-2, 2), 4);
  char buffer[8];
  std::size_t got = 0;
  EXPECT_TRUE(f->read(buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got), "ef");
  EXPECT_FALSE(ExpFile::open("folder-or-nothing"));
  std::filesystem::create_directory(dir_ / "adir");
  EXPECT_FALSE(ExpFile::open("adir"));  // a directory is not a file
}

TEST_F(Lookup, CompressedFilesExpandOnOpenWhereverTheyAre) {
  const std::string text(5000, 'q');
  const std::vector<std::uint8_t> packed = compress(std::vector<std::uint8_t>(text.begin(), text.end()));
  const std::string packed_bytes(packed.begin(), packed.end());
  write_archive("a.bin", {{"p.dat", packed_bytes}, {"z.dat", "after"}});
  dir_.write("plain.dat", packed_bytes);
  for (const char* name : {"a\\p.dat", "plain.dat"}) {
    std::unique_ptr<ExpFile> f = ExpFile::open(name);
    ASSERT_TRUE(f) << name;
    EXPECT_TRUE(f->in_memory());
    EXPECT_EQ(f->size(), 5000);
    EXPECT_EQ(f->seek(5000, 0), 5000);
    EXPECT_EQ(f->seek(5001, 0), -1);
    EXPECT_EQ(f->seek(-1, 1), 4999);
    EXPECT_EQ(f->seek(3, 9), 4999);  // an unknown origin leaves the position
    EXPECT_EQ(contents(name), text);
  }

  // A size field of 4 GiB over a few bytes of stream is refused before anything is allocated.
  std::string hostile = packed_bytes.substr(0, 12);
  hostile[4] = hostile[5] = hostile[6] = hostile[7] = '\xFF';
  dir_.write("hostile.dat", hostile);
  EXPECT_FALSE(ExpFile::open("hostile.dat"));
  // A stream cut short fails whole instead of giving a partly expanded file.
  dir_.write("cut.dat", packed_bytes.substr(0, packed_bytes.size() - 2));
  EXPECT_FALSE(ExpFile::open("cut.dat"));
}

}  // namespace
}  // namespace vorane::files
