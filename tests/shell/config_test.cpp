// Resolving the configuration: read order, fixed rules, start script, write-back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shell/shell.h"
#include "support/temp_dir.h"

namespace vorane::shell {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

// A game folder "game" and a private per-user root for each test.
class ConfigTest : public ::testing::Test {
 protected:
  // Creates the game and per-user folders, then points XDG_CONFIG_HOME at root/user so that
  // per-user configuration paths resolve inside this test's temporary root and never touch the
  // real home.
  void SetUp() override {
    std::filesystem::create_directories(root / "game");
    std::filesystem::create_directories(root / "user");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // An unset variable is saved as nullopt so that TearDown unsets it again rather than setting
    // it to an empty string.
    saved_xdg_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (root / "user").c_str(), 1);
  }
  void TearDown() override {
    if (saved_xdg_) ::setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }

  std::string game_file(const std::string& name, const std::string& bytes) { return root.write("game/" + name, bytes); }

  // Every resolution here uses program folder root/game/ and name "game". A failed resolution is
  // recorded with its error text, but a default Config is still returned so that the test's
  // remaining checks run.
  Config resolve(std::vector<std::string> overrides = {}) {
    ResolveOptions options;
    options.program_dir = root / "game/";
    options.name = "game";
    options.overrides = std::move(overrides);
    std::string error;
    std::optional<Config> config = resolve_config(options, &error);
    EXPECT_TRUE(config) << error;
    return config.value_or(Config{});
  }

  TempDir root;

 private:
  std::optional<std::string> saved_xdg_;
};

TEST_F(ConfigTest, NoFileGivesTheDefaults) {
  const Config c = resolve();
  EXPECT_EQ(c.settings.width, 1280);
  EXPECT_EQ(c.settings.height, 720);
  EXPECT_EQ(c.settings.depth, 24);
  EXPECT_EQ(c.settings.file_system, 1);
  EXPECT_EQ(c.settings.stack_size, 262144);
  EXPECT_EQ(c.settings.heap_size, 8388608);
  // The script folder is kept in backslash form even though host paths use '/'.
  EXPECT_EQ(c.script_dir, "game\\");
  EXPECT_EQ(c.start_script, "main.c");
  // Inheritance defaults to 1, so the program folder's configure.cfg is the file written back.
  EXPECT_EQ(c.config_file, root / "game/configure.cfg");
  EXPECT_EQ(c.os.platform, 2u);
}

// game.cfg is read first and configure.cfg second. Section and key names match without regard to
// case, spaces around '=' and CRLF endings are accepted, and only Width is replaced: 640 becomes
// 800 while Height=480 from game.cfg stays.
TEST_F(ConfigTest, LaterFilesOverrideOnlyTheirKeys) {
  game_file("game.cfg", "[Screen]\nWidth=640\nHeight=480\n");
  game_file("configure.cfg", "[screen]\r\nwidth = 800\r\n");
  const Config c = resolve();
  EXPECT_EQ(c.settings.width, 800);
  EXPECT_EQ(c.settings.height, 480);
  EXPECT_EQ(c.config_file, root / "game/configure.cfg");
}

// With Inheritance=0 in the named file, configure.cfg is neither read (Width stays 640) nor chosen
// as the write-back target.
TEST_F(ConfigTest, InheritanceZeroStopsAtTheNamedFile) {
  game_file("game.cfg", "[General]\nInheritance=0\n[Screen]\nWidth=640\n");
  game_file("configure.cfg", "[Screen]\nWidth=800\n");
  const Config c = resolve();
  EXPECT_EQ(c.settings.width, 640);
  EXPECT_EQ(c.config_file, root / "game/game.cfg");
}

// The file is found under its on-disk spelling, and config_file keeps that spelling.
TEST_F(ConfigTest, NamedFileIsFoundWithoutRegardToCase) {
  game_file("GAME.CFG", "[General]\nInheritance=0\n[Screen]\nDepth=32\n");
  const Config c = resolve();
  EXPECT_EQ(c.settings.depth, 32);
  EXPECT_EQ(c.config_file, root / "game/GAME.CFG");
}

// Company and Product select XDG_CONFIG_HOME/Company/Product/configure.cfg. It is read after the
// program folder's file (800 becomes 1024) and becomes the write-back target.
TEST_F(ConfigTest, PerUserFileUnderCompanyAndProduct) {
  game_file("configure.cfg", "[General]\nCompany=Acme\nProduct=Tale\n[Screen]\nWidth=800\n");
  root.write("user/Acme/Tale/configure.cfg", "[Screen]\nWidth=1024\n");
  Config c = resolve();
  EXPECT_EQ(c.settings.width, 1024);
  EXPECT_EQ(c.config_file, root / "user/Acme/Tale/configure.cfg");

  // The folders are made when missing; the file itself is only written at exit.
  game_file("configure.cfg", "[General]\nCompany=Other\nProduct=Game\n");
  // The second resolution names a per-user folder that does not exist yet: resolving creates the
  // folders but leaves the file itself absent.
  c = resolve();
  EXPECT_TRUE(std::filesystem::is_directory(root / "user/Other/Game"));
  EXPECT_EQ(c.config_file, root / "user/Other/Game/configure.cfg");
  EXPECT_FALSE(std::filesystem::exists(c.config_file));
}

// Each value that is not a single plain folder name falls back to the program folder's
// configure.cfg.
TEST_F(ConfigTest, CompanyOrProductThatIsNotOneFolderIsNotUsed) {
  for (const char* company : {"..", "a/b", "a\\\\b", "."}) {
    game_file("configure.cfg", std::string("[General]\nCompany=") + company + "\nProduct=P\n");
    const Config c = resolve();
    EXPECT_EQ(c.config_file, root / "game/configure.cfg") << company;
  }
  // With Company=".." the per-user path would be user/../P, which is root/P; that folder must
  // never have been made.
  EXPECT_FALSE(std::filesystem::exists(root / "P"));
}

// A plain file sitting where the Acme folder belongs makes folder creation fail. Resolution still
// succeeds and keeps the program folder's file.
TEST_F(ConfigTest, UnmakeablePerUserFolderKeepsTheProgramFolderFile) {
  root.write("user/Acme", "a file where a folder should be");
  game_file("configure.cfg", "[General]\nCompany=Acme\nProduct=Tale\n");
  EXPECT_EQ(resolve().config_file, root / "game/configure.cfg");
}

// FileSystem 0 and 4 both become 3, while 2 is kept and the default is 1. CD-DIR gains a trailing
// backslash unless it already ends in one or in '/'. The last case checks that the separator test
// reads double-byte pairs, not single bytes.
TEST_F(ConfigTest, FixedRules) {
  struct Case {
    const char* file;
    int file_system;
    const char* cd_dir;
  } cases[] = {
      {"[General]\nFileSystem=0\n", 3, ""},
      {"[General]\nFileSystem=4\n", 3, ""},
      {"[General]\nFileSystem=2\n", 2, ""},
      {"[Drive]\nCD-DIR=data\n", 1, "data\\"},
      {"[Drive]\nCD-DIR=data\\\n", 1, "data\\"},
      {"[Drive]\nCD-DIR=data/\n", 1, "data/"},
      // 表 ends in the byte 0x5C, which is its trail byte, not a separator.
      {"[Drive]\nCD-DIR=\x95\x5C\n", 1, "\x95\x5C\\"},
  };
  // Each pass overwrites configure.cfg, so only that case's lines are in effect.
  for (const Case& c : cases) {
    game_file("configure.cfg", c.file);
    const Config config = resolve();
    EXPECT_EQ(config.settings.file_system, c.file_system) << c.file;
    EXPECT_EQ(config.settings.cd_dir, c.cd_dir) << c.file;
  }
}

// The split is made after the last real backslash, and the separator stays with dir. For
// "a\\b\\c.c" that gives "a\\b\\" and "c.c". No separator gives an empty dir, and a trailing
// separator gives an empty name.
TEST(SplitStartScript, Table) {
  struct Case {
    const char* load;
    const char* dir;
    const char* name;
  } cases[] = {
      {"scripts\\start.c", "scripts\\", "start.c"},
      {"start.c", "", "start.c"},
      {"a\\b\\c.c", "a\\b\\", "c.c"},
      {"\x95\x5C.c", "", "\x95\x5C.c"},              // 表.c: the 0x5C is a trail byte
      {"\x95\x5C\\x.c", "\x95\x5C\\", "x.c"},
      {"dir\\", "dir\\", ""},
  };
  for (const Case& c : cases) {
    std::string dir, name;
    split_start_script(c.load, dir, name);
    EXPECT_EQ(dir, c.dir) << c.load;
    EXPECT_EQ(name, c.name) << c.load;
  }
}

TEST_F(ConfigTest, LoadSettingAndScriptOverride) {
  game_file("configure.cfg", "[Script]\nLoad=scripts\\start.c\n");
  Config c = resolve();
  EXPECT_EQ(c.script_dir, "scripts\\");
  EXPECT_EQ(c.start_script, "start.c");

  // A start script taken from Load is not read as a plain host file; only --script turns that on.
  EXPECT_FALSE(c.scripts_as_plain_files);

  // --script gives a host path: inside the game folder the script directory is relative to
  // it, elsewhere absolute; either way Load no longer counts.
  struct Case {
    std::string path;
    std::string dir;
    std::string name;
  } cases[] = {
      {root / "game/other/go.c", "other\\", "go.c"},
      {root / "game/go.c", "", "go.c"},
      {"/elsewhere/x/go.c", "\\elsewhere\\x\\", "go.c"},
      {root / "gamer/go.c", platform::to_script_path(root / "gamer/").value(), "go.c"},  // a sibling, not inside
      {root / "game/\xe8\xa1\xa8/\xe8\xa1\xa8.c", "\x95\x5C\\", "\x95\x5C.c"},  // 表: code page 932 bytes
  };
  // resolve() takes no script, so the options are built here. value() throws if resolution fails,
  // which fails this test.
  for (const Case& one : cases) {
    ResolveOptions options;
    options.program_dir = root / "game/";
    options.name = "game";
    options.script = one.path;
    std::string error;
    c = resolve_config(options, &error).value();
    EXPECT_EQ(c.script_dir, one.dir) << one.path;
    EXPECT_EQ(c.start_script, one.name) << one.path;
    EXPECT_TRUE(c.scripts_as_plain_files);
  }

  // A path code page 932 cannot write is refused with the reason.
  ResolveOptions options;
  options.program_dir = root / "game/";
  options.name = "game";
  options.script = root / "game/\xf0\x9f\x8e\xae.c";  // U+1F3AE
  std::string error;
  EXPECT_FALSE(resolve_config(options, &error));
  EXPECT_NE(error.find("code page 932"), std::string::npos) << error;
}

// Each malformed line is skipped on its own: "Width" has no '=', "=5" has no key, and "[Scr" never
// closes. Height=abc still sets Height, to 0. The 600-byte Title is cut to 255 bytes, and neither
// the NUL-laden bytes nor the later [Screen] header change Depth.
TEST_F(ConfigTest, BadLinesAreIgnoredOneByOne) {
  std::string garbage = "[Scr\nWidth\n=5\n\x01\x02\xff\xfe\n[Screen]\nHeight=abc\n[General]\nTitle=";
  garbage += std::string(600, 'T');
  garbage += "\nno equals here\n";
  garbage += std::string("\0\0[Screen]\0Depth=8\n", 18);
  garbage += "[Screen]\nDepth=16\n";  // a second [Screen] section: the first one wins
  game_file("configure.cfg", garbage);
  const Config c = resolve();
  EXPECT_EQ(c.settings.width, 1280);
  EXPECT_EQ(c.settings.height, 0);  // present but not numeric
  EXPECT_EQ(c.settings.depth, 24);
  EXPECT_EQ(c.settings.title, std::string(255, 'T'));
}

// The generated bytes yield no usable setting, so the defaults survive.
TEST_F(ConfigTest, BinaryFileKeepsTheDefaults) {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) & 0xff);
  game_file("game.cfg", bytes);
  const Config c = resolve();
  EXPECT_EQ(c.settings.width, 1280);
  EXPECT_EQ(c.settings.file_system, 1);
}

// Overrides take the form Section.Key=value and are applied after every file. The section matches
// without case, and FileSystem=0 passes through the same fixed rule as a file value, so it becomes
// 3.
TEST_F(ConfigTest, OverridesComeAfterTheFiles) {
  game_file("configure.cfg", "[Screen]\nWidth=800\n[General]\nFileSystem=2\n");
  const Config c = resolve({"screen.width=640", "General.Title=テスト", "General.FileSystem=0"});
  EXPECT_EQ(c.settings.width, 640);
  EXPECT_EQ(c.settings.title, "\x83\x65\x83\x58\x83\x67");  // テスト in code page 932
  EXPECT_EQ(c.settings.file_system, 3);

  // An unknown key, a missing dot, a missing '=' or an empty name each fails the whole resolution
  // with a non-empty error.
  for (const char* bad : {"Screen.Nope=1", "ScreenWidth=1", "Screen.Width", "=1"}) {
    ResolveOptions options;
    options.program_dir = root / "game/";
    options.name = "game";
    options.overrides = {bad};
    std::string error;
    EXPECT_FALSE(resolve_config(options, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// Write-back replaces only the changed values in place. It keeps the comment line, the CRLF
// endings and the double-byte Title bytes, and it writes full_screen as FullScreen=1.
TEST_F(ConfigTest, WriteBackKeepsTheRestOfTheFile) {
  const std::string original =
      "; the game's own comment\r\n[General]\r\nTitle=\x83\x65\x83\x58\x83\x67\r\n[Window]\r\nWindowLeft=5\r\n"
      "WindowTop=6\r\nWindowWidth=700\r\nWindowHeight=400\r\n[Screen]\r\nFullScreen=0\r\n";
  game_file("configure.cfg", original);
  Config c = resolve();
  c.full_screen = true;
  c.settings.window_left = 10;
  c.settings.window_width = 640;
  ASSERT_TRUE(write_back_config(c));
  EXPECT_EQ(read_file(c.config_file),
            "; the game's own comment\r\n[General]\r\nTitle=\x83\x65\x83\x58\x83\x67\r\n[Window]\r\nWindowLeft=10\r\n"
            "WindowTop=6\r\nWindowWidth=640\r\nWindowHeight=400\r\n[Screen]\r\nFullScreen=1\r\n");

  // With restore_bounds at 0 and windowed mode, a fresh resolution reads all four window bounds
  // and FullScreen back as 0.
  c.settings.restore_bounds = 0;
  c.full_screen = false;
  ASSERT_TRUE(write_back_config(c));
  const Config again = resolve();
  EXPECT_EQ(again.settings.window_left, 0);
  EXPECT_EQ(again.settings.window_top, 0);
  EXPECT_EQ(again.settings.window_width, 0);
  EXPECT_EQ(again.settings.window_height, 0);
  EXPECT_EQ(again.settings.full_screen, 0);
}

// Unlike resolution, write-back does not create missing folders; it reports failure instead.
TEST_F(ConfigTest, WriteBackToAnUnwritablePathFails) {
  Config c = resolve();
  c.config_file = root / "no/such/folder/configure.cfg";
  EXPECT_FALSE(write_back_config(c));
}

TEST_F(ConfigTest, DescribeListsEverySettingThenThePaths) {
  const std::string text = describe_config(resolve());
  // rfind at position 0 is a starts-with test: General.Company is listed first.
  EXPECT_EQ(text.rfind("General.Company=\n", 0), 0u);
  for (const char* line : {"\nScreen.Width=1280\n", "\nScreen.Height=720\n", "\nScreen.Depth=24\n",
                           "\nGeneral.FileSystem=1\n", "\nDrive.CD-DIR=\n", "\nScript.HeapSize=8388608\n",
                           "\nscript_dir=game\\\n", "\nstart_script=main.c\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_NE(text.find("\nprogram_dir=" + root / "game/\n"), std::string::npos);
  std::size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  // The text holds one line per table setting plus four path lines.
  EXPECT_EQ(lines, setting_table().size() + 4);
}

}  // namespace
}  // namespace vorane::shell
