// The key code tables. The main block's DirectInput codes are the set-1 scan codes, which the
// Linux kernel numbers the same way (KEY_ESC 1 … KEY_F12 88): its header is the oracle there.
// Extended keys and the virtual-key codes are checked against the published tables, written
// out by hand below.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "input/input.h"
#include "support/oracles.h"

namespace vorane::input {
namespace {

// Checks the key code tables against outside references. The first test reads the kernel's input
// header into a name-to-number map and compares direct_input_code for every main-block usage with
// the kernel's number for the same key. The second test compares extended keys and virtual-key
// codes with a table written out by hand. The third covers the keypad under Num Lock, the sideless
// modifier codes and usages that have no code.
std::map<std::string, int> kernel_key_codes() {
  std::map<std::string, int> codes;
  std::ifstream header("/usr/include/linux/input-event-codes.h");
  // Only defines whose value starts with decimal digits match, so names defined as other names are
  // left out of the map.
  const std::regex define(R"(#define\s+(KEY_\w+)\s+(\d+))");
  std::smatch m;
  // If the header cannot be opened, the loop never runs and the map stays empty, which the oracle
  // check in the first test reports.
  for (std::string line; std::getline(header, line);)
    if (std::regex_search(line, m, define)) codes[m[1]] = std::stoi(m[2]);
  return codes;
}

TEST(KeyCodes, MainBlockAgainstTheKernelsNumbers) {
  const std::map<std::string, int> kernel = kernel_key_codes();
  VORANE_REQUIRE_ORACLE(!kernel.empty(), "linux/input-event-codes.h");
  std::vector<std::pair<int, std::string>> keys;
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Usages 4 to 29 are the letters A to Z in order.
  for (int i = 0; i < 26; ++i) keys.emplace_back(4 + i, std::string("KEY_") + letters[i]);
  // Usages 30 to 39 are the digits 1 to 9 and then 0. The modulo turns i = 9 into "KEY_0".
  for (int i = 0; i < 10; ++i) keys.emplace_back(30 + i, "KEY_" + std::to_string((i + 1) % 10));
  // Usages 58 to 69 are F1 to F12.
  for (int i = 0; i < 12; ++i) keys.emplace_back(58 + i, "KEY_F" + std::to_string(i + 1));
  // Usages 89 to 97 are keypad 1 to 9. Keypad 0 is usage 98 and is in the named list.
  for (int i = 0; i < 9; ++i) keys.emplace_back(89 + i, "KEY_KP" + std::to_string(i + 1));
  const std::pair<int, const char*> named[] = {
      {40, "KEY_ENTER"},     {41, "KEY_ESC"},         {42, "KEY_BACKSPACE"}, {43, "KEY_TAB"},       {44, "KEY_SPACE"},
      {45, "KEY_MINUS"},     {46, "KEY_EQUAL"},       {47, "KEY_LEFTBRACE"}, {48, "KEY_RIGHTBRACE"}, {49, "KEY_BACKSLASH"},
      {51, "KEY_SEMICOLON"}, {52, "KEY_APOSTROPHE"},  {53, "KEY_GRAVE"},     {54, "KEY_COMMA"},     {55, "KEY_DOT"},
      {56, "KEY_SLASH"},     {57, "KEY_CAPSLOCK"},    {71, "KEY_SCROLLLOCK"}, {83, "KEY_NUMLOCK"},  {85, "KEY_KPASTERISK"},
      {86, "KEY_KPMINUS"},   {87, "KEY_KPPLUS"},      {98, "KEY_KP0"},       {99, "KEY_KPDOT"},     {100, "KEY_102ND"},
      {224, "KEY_LEFTCTRL"}, {225, "KEY_LEFTSHIFT"},  {226, "KEY_LEFTALT"},  {229, "KEY_RIGHTSHIFT"},
  };
  for (const auto& [hid, name] : named) keys.emplace_back(hid, name);
  for (const auto& [hid, name] : keys) {
    // The assert ends the test when a name is missing, so the at() call below never throws.
    ASSERT_TRUE(kernel.count(name)) << name;
    EXPECT_EQ(direct_input_code(hid), kernel.at(name)) << name;
  }
}

TEST(KeyCodes, ExtendedKeysAndVirtualKeysAgainstThePublishedTables) {
  // Each row pairs a usage with its DirectInput code and its virtual-key code read with Num Lock
  // on.
  const struct {
    int hid;
    std::uint8_t dik, vk;
    const char* what;
  } keys[] = {
      {4, 0x1E, 0x41, "A"},           {39, 0x0B, 0x30, "0"},          {40, 0x1C, 0x0D, "Enter"},
      {41, 0x01, 0x1B, "Esc"},        {44, 0x39, 0x20, "Space"},      {58, 0x3B, 0x70, "F1"},
      {69, 0x58, 0x7B, "F12"},        {104, 0x64, 0x7C, "F13"},       {70, 0xB7, 0x2C, "Print Screen"},
      {72, 0xC5, 0x13, "Pause"},      {73, 0xD2, 0x2D, "Insert"},     {74, 0xC7, 0x24, "Home"},
      {75, 0xC9, 0x21, "Page Up"},    {76, 0xD3, 0x2E, "Delete"},     {77, 0xCF, 0x23, "End"},
      {78, 0xD1, 0x22, "Page Down"},  {79, 0xCD, 0x27, "Right"},      {80, 0xCB, 0x25, "Left"},
      {81, 0xD0, 0x28, "Down"},       {82, 0xC8, 0x26, "Up"},         {84, 0xB5, 0x6F, "keypad /"},
      {88, 0x9C, 0x0D, "keypad Enter"}, {228, 0x9D, 0xA3, "right Ctrl"}, {230, 0xB8, 0xA5, "right Alt"},
      {227, 0xDB, 0x5B, "left Windows"}, {231, 0xDC, 0x5C, "right Windows"}, {101, 0xDD, 0x5D, "Menu"},
      {224, 0x1D, 0xA2, "left Ctrl"}, {225, 0x2A, 0xA0, "left Shift"}, {229, 0x36, 0xA1, "right Shift"},
      {226, 0x38, 0xA4, "left Alt"},  {57, 0x3A, 0x14, "Caps Lock"},  {83, 0x45, 0x90, "Num Lock"},
      {71, 0x46, 0x91, "Scroll Lock"},
      // The Japanese 106-key layout.
      {45, 0x0C, 0xBD, "- ="},        {46, 0x0D, 0xDE, "^ ~"},        {47, 0x1A, 0xC0, "@ `"},
      {48, 0x1B, 0xDB, "[ {"},        {50, 0x2B, 0xDD, "] }"},        {51, 0x27, 0xBB, "; +"},
      {52, 0x28, 0xBA, ": *"},        {54, 0x33, 0xBC, ", <"},        {55, 0x34, 0xBE, ". >"},
      {56, 0x35, 0xBF, "/ ?"},        {53, 0x29, 0xF3, "半角/全角"},  {135, 0x73, 0xE2, "ろ"},
      {136, 0x70, 0xF2, "カタカナ/ひらがな"}, {137, 0x7D, 0xDC, "¥"},  {138, 0x79, 0x1C, "変換"},
      {139, 0x7B, 0x1D, "無変換"},
  };
  // Passing true means Num Lock on, which matters only for keypad rows. None appear here except
  // keypad / and keypad Enter.
  for (const auto& k : keys) {
    EXPECT_EQ(direct_input_code(k.hid), k.dik) << k.what;
    EXPECT_EQ(virtual_key_code(k.hid, true), k.vk) << k.what;
  }
}

TEST(KeyCodes, KeypadFollowsNumLockAndModifiersHoldTheirSidelessKey) {
  const struct {
    int hid;
    std::uint8_t on, off;
  } keypad[] = {{89, 0x61, 0x23}, {90, 0x62, 0x28}, {91, 0x63, 0x22}, {92, 0x64, 0x25}, {93, 0x65, 0x0C}, {94, 0x66, 0x27},
                {95, 0x67, 0x24}, {96, 0x68, 0x26}, {97, 0x69, 0x21}, {98, 0x60, 0x2D}, {99, 0x6E, 0x2E}};
  // With Num Lock on the keypad gives digit codes, and with it off the navigation codes. For
  // example, usage 93 gives 0x65 on and 0x0C off.
  for (const auto& k : keypad) {
    EXPECT_EQ(virtual_key_code(k.hid, true), k.on) << k.hid;
    EXPECT_EQ(virtual_key_code(k.hid, false), k.off) << k.hid;
  }
  EXPECT_EQ(virtual_key_code(4, false), 0x41);  // Num Lock touches the keypad only
  // Both sides of a modifier map to one sideless code: Shift 0x10, Ctrl 0x11, Alt 0x12. A usage
  // that is not a modifier gives 0.
  EXPECT_EQ(generic_modifier(225), 0x10);
  EXPECT_EQ(generic_modifier(229), 0x10);
  EXPECT_EQ(generic_modifier(224), 0x11);
  EXPECT_EQ(generic_modifier(228), 0x11);
  EXPECT_EQ(generic_modifier(226), 0x12);
  EXPECT_EQ(generic_modifier(230), 0x12);
  EXPECT_EQ(generic_modifier(4), 0);
  // Unknown and out-of-range usages have no code.
  for (int hid : {-1, 0, 3, 102, 255, 256, 100000}) {
    // The list covers negative usages, reserved low ones and usages past 255, and each one gives 0
    // in both sets.
    EXPECT_EQ(direct_input_code(hid), 0) << hid;
    EXPECT_EQ(virtual_key_code(hid, true), 0) << hid;
  }
}

}  // namespace
}  // namespace vorane::input
