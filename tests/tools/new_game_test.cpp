// `vorane-tool new`: the folder it lays out runs at once and shows its title card; names and
// folders it must refuse are refused before anything is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "compiler/compiler.h"
#include "tools/tool_run.h"

namespace {

using vorane::testing_support::CommandRun;
using vorane::testing_support::read_file;
using vorane::testing_support::run_command;
using vorane::testing_support::TempDir;
using vorane::testing_support::tool;
using vorane::testing_support::ToolRun;

// A screenshot's pixels, decoded by netpbm's pngtopnm (not our own PNG code).
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  unsigned pixel(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return static_cast<unsigned char>(rgb[at]) << 16 | static_cast<unsigned char>(rgb[at + 1]) << 8 |
           static_cast<unsigned char>(rgb[at + 2]);
  }
};

Picture decode(const std::string& png) {
  const CommandRun ppm = run_command("pngtopnm '" + png + "' 2>/dev/null");
  std::istringstream in(ppm.out);
  std::string magic;
  int maximum = 0;
  Picture picture;
  in >> magic >> picture.width >> picture.height >> maximum;
  in.get();
  picture.rgb.assign(std::istreambuf_iterator<char>(in), {});
  if (magic != "P6" || maximum != 255 || picture.rgb.size() != static_cast<std::size_t>(picture.width * picture.height * 3))
    return {};
  return picture;
}

// Runs the game headless on the virtual clock, so the title card's wait passes at once.
CommandRun run_game(const std::string& folder, const std::string& options) {
  return run_command("VORANE_VIRTUAL_CLOCK=1 " + std::string(VORANE_BINARY) + " --headless --no-save --timeout 10 " +
                     options + " '" + folder + "' 2>&1; echo status=$?");
}

TEST(NewGame, RunsAtOnceAndShowsItsTitleCard) {
  TempDir dir;
  const ToolRun made = tool(dir.path(), "new games/hello/");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("vorane games/hello"), std::string::npos) << made.out;
  EXPECT_EQ(read_file(dir / "games/hello/hello/vorane.h"), vorane::compiler::script_header());
  EXPECT_NE(read_file(dir / "games/hello/hello.cfg").find("\nFileSystem=3\n"), std::string::npos);

  const CommandRun ran = run_game(dir / "games/hello", "--screenshot-dir " + (dir / "shots"));
  ASSERT_NE(ran.out.find("status=0"), std::string::npos) << ran.out;
  const Picture shot = decode(dir / "shots/frame-00000.png");
  ASSERT_EQ(shot.width, 1280);
  ASSERT_EQ(shot.height, 720);
  EXPECT_EQ(shot.pixel(10, 10), 0x1C2438u);    // the background
  EXPECT_EQ(shot.pixel(243, 300), 0x5078C0u);  // the card's border
  EXPECT_EQ(shot.pixel(260, 500), 0x10182Cu);  // the card, left of the text
  // The title in white, 64 pixels high, from (288, 260).
  int white = 0;
  for (int y = 260; y < 330; ++y)
    for (int x = 288; x < 500; ++x) white += shot.pixel(x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 200);
}

// A name beyond ASCII is the game's title and script folder in code page 932, a trail byte
// 0x5C (表) and all.
TEST(NewGame, AJapaneseNameRuns) {
  TempDir dir;
  ASSERT_EQ(tool(dir.path(), "new 表示テスト").status, 0);
  EXPECT_NE(read_file(dir / "表示テスト/表示テスト.cfg").find("Title=\x95\x5C\x8e\xa6\x83\x65\x83\x58\x83\x67\n"),
            std::string::npos);
  const CommandRun ran = run_game(dir / "表示テスト", "--log-stdout");
  EXPECT_NE(ran.out.find("表示テスト: showing the title card"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("status=0"), std::string::npos) << ran.out;
}

TEST(NewGame, RefusesNamesAndFoldersItCannotUse) {
  TempDir dir;
  dir.write("full/keep.txt", "mine");
  dir.write("plain", "a file");
  std::filesystem::create_directories(dir / "empty");
  const std::string longest(80, 'n');
  struct Case {
    std::string arguments;  // shell words after "new"
    int status;
  } cases[] = {
      {"", 2}, {"a b", 2}, {"--name", 2},                    // usage
      {"''", 2}, {"/", 2}, {".", 2}, {"..", 2}, {"x/..", 2},  // no name of its own
      {"'bad:name'", 2}, {"'a*b'", 2}, {"'q\"'", 2}, {"'back\\slash'", 2}, {"'a|b'", 2}, {"\"$(printf 'tab\\tname')\"", 2},
      {"./-dash", 2}, {"' lead'", 2}, {"'trail '", 2}, {"trail.", 2},
      {"🎮", 2},                                             // no code page 932 character
      {longest + "n", 2},                                     // one character too many
      {"full", 2}, {"plain", 2},                             // taken
      {longest, 0}, {"empty", 0}, {"deep/er/game", 0},       // accepted
  };
  for (const Case& c : cases) {
    const ToolRun run = tool(dir.path(), "new " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    if (c.status != 0) {
      EXPECT_FALSE(run.err.empty()) << c.arguments;
    }
  }
  // A refusal writes nothing.
  EXPECT_EQ(read_file(dir / "plain"), "a file");
  EXPECT_FALSE(std::filesystem::exists(dir / "full/full.cfg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "bad:name"));
  EXPECT_TRUE(std::filesystem::exists(dir / "empty/empty/main.c"));
  EXPECT_TRUE(std::filesystem::exists(dir / "deep/er/game/game.cfg"));
}

}  // namespace
