// The player's options, the screenshot key's names, folder and file names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "player/player.h"
#include "support/temp_dir.h"

namespace {

using namespace vorane;

// Scaling names are matched without regard to case, and a rejected value is named in the error.
// "unix:" needs a path after it. Once one saves action (--export-saves) is chosen, another one
// (--list-saves) is refused.
TEST(PlayerOptions, ValuesAreCheckedAndTheSavesActionsGoOneAtATime) {
  player::Options o;
  std::string error;
  EXPECT_TRUE(player::set_option(o, "--scaling", "INTEGER", &error));
  EXPECT_EQ(o.scaling, display::Scaling::integer);
  EXPECT_FALSE(player::set_option(o, "--scaling", "bicubic", &error));
  EXPECT_NE(error.find("bicubic"), std::string::npos);
  EXPECT_FALSE(player::set_option(o, "--text-stream", "unix:", &error));
  EXPECT_TRUE(player::set_option(o, "--text-stream", "unix:/tmp/s", &error));
  EXPECT_TRUE(player::set_option(o, "--export-saves", "a.zip", &error));
  EXPECT_FALSE(player::set_option(o, "--list-saves", std::nullopt, &error));
  // option_kind matches whole names only: "--speakers" is none even though it starts with
  // "--speak".
  EXPECT_EQ(player::option_kind("--speak"), player::OptionKind::flag);
  EXPECT_EQ(player::option_kind("--import-saves"), player::OptionKind::value);
  EXPECT_EQ(player::option_kind("--speakers"), player::OptionKind::none);
}

// Names are matched without regard to case. F1–F12 and F13–F24 fall in two separate runs of
// usages, 0x3A–0x45 and 0x68–0x73. "none" and the empty name give 0 rather than nullopt, while
// F25, a bare F, trailing text and other keys give nullopt.
TEST(ScreenshotKey, NamesMapToHidUsages) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"F12", 0x45}, {"f1", 0x3A}, {"F13", 0x68}, {"F24", 0x73}, {"PrintScreen", 0x46}, {"none", 0},
      {"", 0},       {"F25", std::nullopt}, {"F", std::nullopt}, {"Escape", std::nullopt}, {"F1x", std::nullopt}};
  for (const auto& [name, code] : cases) EXPECT_EQ(player::screenshot_scancode(name), code) << name;
}

// The checks show the folder's precedence. An explicit argument is used as given. Otherwise the
// XDG_PICTURES_DIR variable beats user-dirs.dirs under XDG_CONFIG_HOME, where $HOME is expanded,
// which in turn beats $HOME/Pictures, and each of these three gets "Vorane" appended.
TEST(ScreenshotKey, PicturesGoToTheXdgPicturesFolder) {
  vorane::testing_support::TempDir dir;
  // HOME is saved because setenv changes it for the whole test process; it is put back once the
  // folder checks end.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  ::unsetenv("XDG_PICTURES_DIR");
  EXPECT_EQ(player::screenshot_folder(""), dir / "Pictures/Vorane");
  dir.write("cfg/user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(player::screenshot_folder(""), dir / "Bilder/Vorane");
  ::setenv("XDG_PICTURES_DIR", "/pics", 1);
  EXPECT_EQ(player::screenshot_folder(""), "/pics/Vorane");
  EXPECT_EQ(player::screenshot_folder("/my/shots"), "/my/shots");
  ::unsetenv("XDG_PICTURES_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", home.c_str(), 1);
  // '/' and ':' in the title become '_', followed by '-', a timestamp and ".png". Only the length
  // is compared with the sample, so the timestamp has a fixed width whatever the clock reads.
  const std::string name = player::screenshot_name("a/b:c", std::chrono::system_clock::now());
  EXPECT_TRUE(name.starts_with("a_b_c-")) << name;
  EXPECT_TRUE(name.ends_with(".png")) << name;
  EXPECT_EQ(name.size(), std::string("a_b_c-20261215-010203-456.png").size()) << name;
}

}  // namespace
