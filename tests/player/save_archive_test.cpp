// The saves' list, and the zip round trip: exported files come back where they were; a hostile
// archive is refused whole, writing nothing.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>

#include "player/player.h"
#include "support/temp_dir.h"

namespace {

using namespace vorane;
using vorane::testing_support::read_file;
using vorane::testing_support::TempDir;

// Each test gets a fresh TempDir. The game folder home/games/novel lies inside home, so a file
// under it could be named from either folder; the export test shows which name wins.
class Saves : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    game = dir / "home/games/novel";
    home = dir / "home";
    std::filesystem::create_directories(game);
  }
  void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

  // A zip with these members (name → bytes); `link` makes the first one a symbolic link.
  std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members, bool link = false) {
    const std::string path = dir / "made.zip";
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // keep is filled completely before any data() pointer is taken, because push_back may move the
    // strings. zip_source_buffer with freep 0 does not copy or free the bytes; libzip reads them
    // only at zip_close, so they must outlive that call.
    keep.clear();
    for (const auto& [name, bytes] : members) keep.push_back(bytes);
    for (std::size_t i = 0; i < members.size(); ++i) {
      zip_source_t* s = zip_source_buffer(z, keep[i].data(), keep[i].size(), 0);
      const zip_int64_t index = zip_file_add(z, members[i].first.c_str(), s, ZIP_FL_ENC_UTF_8);
      // The Unix mode sits in the top 16 bits of the external attributes. 0120000 is the
      // symbolic-link file type and 0777 its permissions, so the member's bytes (for example
      // "/etc/passwd") become the link's target.
      if (link && i == 0) zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    }
    // make_zip reuses made.zip, truncating it on each call, so each case in the hostile test sees
    // only its own members.
    zip_close(z);
    return path;
  }

  TempDir dir;
  std::string game, home;
  // keep holds the member bytes that the zip sources point into until the next make_zip call
  // clears it.
  std::vector<std::string> keep;
};

TEST_F(Saves, TheListNamesEachWrittenFileOnceAndLeavesStreamsInTheGameFolder) {
  const std::string save = dir.write("home/games/novel/save.dat", "S");
  const std::string ini = dir.write("home/.config/Co/Novel/scores.ini", "[a]\n");
  const std::string inside = dir.write("home/games/novel/log.txt", "L");
  const std::string outside = dir.write("home/notes.txt", "N");
  {
    // The inner block ends m before a second SaveManifest is made for the same folder and before
    // the list is read.
    player::SaveManifest m(game);
    m.note(player::SaveKind::system_file, save);
    m.note(player::SaveKind::ini, ini);
    // Noting the same file again must not add a second entry.
    m.note(player::SaveKind::system_file, save);
    m.note(player::SaveKind::stream, inside);
    // This file lies outside the game folder; it is removed before the list is read, so the test
    // only checks that a missing file is not listed.
    m.note(player::SaveKind::stream, outside);
  }
  player::SaveManifest again(game + "/");  // the same folder, however written
  again.note(player::SaveKind::ini, ini);
  std::filesystem::remove(outside);  // gone files are not listed
  // Expected: save.dat, then scores.ini, in the order first noted. The repeated save and the ini
  // noted again through "novel/" collapse into one entry each, and log.txt inside the game folder
  // is not listed.
  const std::vector<player::SaveEntry> listed = player::read_manifest(game);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, save);
  EXPECT_EQ(listed[1].kind, player::SaveKind::ini);
  EXPECT_EQ(listed[1].path, ini);
}

TEST_F(Saves, ExportAndImportRestoreTheFilesWhereTheyWere) {
  const std::string save = dir.write("home/games/novel/save.dat", std::string("\0\1binary", 8));
  const std::string ini = dir.write("home/.config/Co/Novel/scores.ini", "[a]\nb=1\n");
  const std::string elsewhere = dir.write("elsewhere/x.ini", "x");
  {
    player::SaveManifest m(game);
    m.note(player::SaveKind::system_file, save);
    m.note(player::SaveKind::ini, ini);
    // elsewhere/x.ini is under neither game nor home, so export skips it and reports one note.
    m.note(player::SaveKind::ini, elsewhere);
  }
  const player::ArchiveResult out = player::export_saves(game, home, dir / "saves.zip");
  ASSERT_TRUE(out.ok) << out.error;
  // save.dat lies under both folders but is named "game/save.dat"; scores.ini, only under home,
  // keeps its path after "home/".
  EXPECT_EQ(out.members, (std::vector<std::string>{"game/save.dat", "home/.config/Co/Novel/scores.ini"}));
  ASSERT_EQ(out.notes.size(), 1u);  // outside both folders: left out, said so

  std::filesystem::remove(save);
  dir.write("home/.config/Co/Novel/scores.ini", "changed");
  // With the manifest deleted, the list read below can only come from what import_saves restores.
  std::filesystem::remove(player::manifest_path(game));
  const player::ArchiveResult in = player::import_saves(game, home, dir / "saves.zip");
  ASSERT_TRUE(in.ok) << in.error;
  EXPECT_EQ(read_file(save), std::string("\0\1binary", 8));
  EXPECT_EQ(read_file(ini), "[a]\nb=1\n");
  // The restored files are listed again, with their kinds.
  const std::vector<player::SaveEntry> listed = player::read_manifest(game);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].kind, player::SaveKind::ini);
}

TEST_F(Saves, AHostileArchiveIsRefusedWholeAndWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;
    bool link = false;
  };
  // Most cases put a harmless game/ok.dat beside the hostile member, so passing requires the whole
  // archive to be checked before any member is written.
  const std::vector<Case> cases = {
      {"an absolute member", {{"game/ok.dat", "1"}, {"/tmp/evil", "x"}}},
      {"a .. member", {{"game/ok.dat", "1"}, {"game/../../evil", "x"}}},
      {"a .. hidden in the middle", {{"game/ok.dat", "1"}, {"home/a/../../../evil", "x"}}},
      {"an unknown folder", {{"game/ok.dat", "1"}, {"etc/passwd", "x"}}},
      {"a backslash path", {{"game/ok.dat", "1"}, {"game\\..\\evil", "x"}}},
      {"a bare name", {{"game/ok.dat", "1"}, {"evil", "x"}}},
      {"a symbolic link", {{"game/link", "/etc/passwd"}, {"game/ok.dat", "1"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = make_zip(c.members, c.link);
    const player::ArchiveResult r = player::import_saves(game, home, zip);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("refused"), std::string::npos) << r.error;
    EXPECT_FALSE(std::filesystem::exists(game + "/ok.dat"));
    EXPECT_FALSE(std::filesystem::exists(game + "/link"));
    // "game/../../evil" resolved from home/games/novel would land at home/evil, and a further ".."
    // at dir/evil; neither may exist.
    EXPECT_FALSE(std::filesystem::exists(dir / "evil"));
    EXPECT_FALSE(std::filesystem::exists(dir / "home/evil"));
  }
  // Not a zip at all: a clear error.
  const player::ArchiveResult junk = player::import_saves(game, home, dir.write("junk.zip", "not a zip"));
  EXPECT_FALSE(junk.ok);
  EXPECT_FALSE(junk.error.empty());
}

}  // namespace
