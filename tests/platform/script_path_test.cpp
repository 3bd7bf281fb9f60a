// Script path mapping against a real directory tree with Shift-JIS-era names, from inside the
// tree as a game runs from its folder. Inputs are code page 932 bytes written as escapes (the
// sources are UTF-8): データ = 83 66 81 5B 83 5E, 背景 = 94 77 8C 69, 表 = 95 5C, 能 = 94 5C.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace vorane::platform {
namespace {

namespace fs = std::filesystem;

class ScriptPathTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    fs::current_path(root_.path());
  }
  void TearDown() override { fs::current_path(saved_cwd_); }

  static void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
  }

  static void set_mtime(const char* directory, timespec mtime) {
    const timespec times[2] = {mtime, mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, directory, times, 0), 0);
  }
  // Puts the directory's mtime well in the past, so its listing is cached as settled and only
  // a real change (a new mtime or another inode) can make the lookup read it again.
  static void age(const char* directory) { set_mtime(directory, {946684800, 0}); }  // 2000-01-01

  testing_support::TempDir root_;
  fs::path saved_cwd_;
};

TEST_F(ScriptPathTest, FindsShiftJisNamesFromCodePage932Bytes) {
  touch("データ/背景.png");
  touch("表/能.txt");
  EXPECT_EQ(map_script_path("\x83\x66\x81\x5b\x83\x5e\\\x94\x77\x8c\x69.PNG"), "データ/背景.png");
  // Both trail bytes are 0x5C: splitting the raw bytes at '\' would cut the names in half.
  EXPECT_EQ(map_script_path("\x95\x5c\\\x94\x5c.TXT"), "表/能.txt");
  EXPECT_EQ(map_script_path("\x95\x5c/\x94\x5c.txt"), "表/能.txt");
}

TEST_F(ScriptPathTest, MapsComponentsCaseInsensitively) {
  touch("data/bg/title.png");
  touch("data/se/click.wav");
  touch("Save/readme.txt");
  touch("Save/Readme.txt");
  const std::string abs = root_.path();
  struct Case {
    const char* script;
    std::string host;
  };
  const Case cases[] = {
      {"Data\\BG\\Title.PNG", "data/bg/title.png"},
      {"data\\\\bg//TITLE.png", "data/bg/title.png"},        // separators collapse
      {"C:Data\\SE\\Click.wav", "data/se/click.wav"},        // the drive goes, relative stays
      {".\\DATA\\..\\Data\\BG\\", "./data/../data/bg/"},     // dots and trailing separator kept
      {"Data\\BG\\New.png", "data/bg/New.png"},              // a file to be created: as given
      {"Data\\Missing\\Sub\\A.png", "data/Missing/Sub/A.png"},
      {"SAVE\\README.TXT", "Save/Readme.txt"},               // two fold alike: first in byte order
      {"save\\readme.txt", "Save/readme.txt"},               // the exact name wins
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(map_script_path(c.script), c.host) << c.script;

  // Absolute paths stay absolute, with or without a drive.
  std::optional<std::string> script_abs = to_script_path(abs + "/DATA/Bg/title.PNG");
  ASSERT_TRUE(script_abs);
  EXPECT_EQ(map_script_path(*script_abs), abs + "/data/bg/title.png");
  EXPECT_EQ(map_script_path("D:" + *script_abs), abs + "/data/bg/title.png");
  EXPECT_EQ(resolve_host_path(abs + "//Data/bg/TITLE.png"), abs + "/data/bg/title.png");
  EXPECT_EQ(resolve_host_path("/"), "/");
}

TEST_F(ScriptPathTest, SeesDirectoryChangesAfterALookup) {
  // A change within the same tick of the file system's coarse clock leaves the mtime as it
  // was: a listing of a directory changed just now must not be trusted.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  touch("data/old.txt");
  set_mtime("data", now);
  EXPECT_EQ(map_script_path("Data\\New\\File.txt"), "data/New/File.txt");
  touch("data/new/file.txt");
  set_mtime("data", now);
  EXPECT_EQ(map_script_path("Data\\New\\File.txt"), "data/new/file.txt");

  // A settled listing is read again when the directory's mtime moves...
  fs::create_directory("settled");
  age("settled");
  EXPECT_EQ(map_script_path("Settled\\A.txt"), "settled/A.txt");
  touch("settled/a.txt");
  EXPECT_EQ(map_script_path("Settled\\A.txt"), "settled/a.txt");

  // ...and when another directory takes its place with the same mtime.
  fs::create_directory("swap");
  age("swap");
  EXPECT_EQ(map_script_path("swap\\B.txt"), "swap/B.txt");
  touch("incoming/b.txt");
  age("incoming");
  fs::remove("swap");
  fs::rename("incoming", "swap");
  age("swap");
  EXPECT_EQ(map_script_path("swap\\B.txt"), "swap/b.txt");
}

TEST_F(ScriptPathTest, UnconvertiblePathsGiveNullopt) {
  EXPECT_EQ(map_script_path("data\\\x85\x40.png"), std::nullopt);  // unassigned code
  EXPECT_EQ(map_script_path("data\\\x95"), std::nullopt);          // lone lead byte
  EXPECT_EQ(to_script_path("save/\xf0\x9f\x98\x80.dat"), std::nullopt);
}

TEST_F(ScriptPathTest, ToScriptPathInverts) {
  EXPECT_EQ(to_script_path("データ/背景.png"), "\x83\x66\x81\x5b\x83\x5e\\\x94\x77\x8c\x69.png");
  EXPECT_EQ(to_script_path("表/能"), "\x95\x5c\\\x94\x5c");
  touch("表/能.txt");
  std::optional<std::string> script = to_script_path("表/能.txt");
  ASSERT_TRUE(script);
  EXPECT_EQ(map_script_path(*script), "表/能.txt");
}

TEST_F(ScriptPathTest, ConcurrentLookupsAgree) {
  for (int i = 0; i < 8; ++i) touch("data/dir" + std::to_string(i) + "/file.txt");
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 400; ++i) {
        std::string n = std::to_string((t + i) % 8);
        if (map_script_path("DATA\\Dir" + n + "\\FILE.TXT") != "data/dir" + n + "/file.txt") ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vorane::platform
