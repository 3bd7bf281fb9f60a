// The error reporter's level rule and its headless and stdout forms; kernel release parsing.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

class ErrorReport : public ::testing::Test {
 protected:
  void TearDown() override { configure_reporter({}); }
};

TEST_F(ErrorReport, LevelAgainstTheErrorSetting) {
  configure_reporter({.error_level = 1, .log_stdout = false});
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(report_error(1, "shown %d", 1));
  EXPECT_FALSE(report_error(2, "file-layer message hidden at level 1"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR : Error: shown 1\n");

  configure_reporter({.error_level = 0, .log_stdout = true});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(report_error(1, "silenced"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(ErrorReport, LongTextKeptWholeOnBothStreams) {
  configure_reporter({.error_level = 2, .log_stdout = true});
  // Nothing is cut at 256 bytes.
  const std::string long_tail(1000, 'x');
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(report_error(2, "LoadPlane : 画像\nFile : %s", long_tail.c_str()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR : Error: LoadPlane : 画像 | File : " + long_tail + "\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR : Error: LoadPlane : 画像\nFile : " + long_tail + "\n");
}

// The English glosses and the note go to stderr and the log as "vorane: " lines, the box
// (here the stderr line) keeps the system's text alone.
TEST_F(ErrorReport, GlossesAndNoteBesideTheSystemText) {
  configure_reporter({.error_level = 1, .log_stdout = true});
  const std::string fault = system_message_with(SystemMessage::argument_count, "gload");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(report_text(1, fault, "at main.c:3 in main"));
  const std::string english = std::string("vorane: ") + system_message_gloss(SystemMessage::argument_count) +
                              "\nvorane: at main.c:3 in main\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), english + "ERROR : Error: " + fault + "\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR : Error: " + fault + "\n" + english);
  // A printf-style message is found with its value in place; texts without one get no line.
  EXPECT_EQ(glosses_in("访问了无效的内存地址 - 0x0000DEAD"),
            std::vector<std::string_view>{system_message_gloss(SystemMessage::memory_fault)});
  EXPECT_EQ(glosses_in("main.c(3) : 语法错误。\n"), std::vector<std::string_view>{"syntax error"});
  EXPECT_TRUE(glosses_in("访问了 - 0x1").empty());
}

TEST(OsInfo, KernelRelease) {
  struct Case {
    const char* release;
    std::uint32_t major, minor, build;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0}, {"5.15.133.1-microsoft-standard", 5, 15, 133}, {"4.19", 4, 19, 0}, {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const OsInfo info = parse_kernel_release(c.release);
    EXPECT_EQ(info.major, c.major) << c.release;
    EXPECT_EQ(info.minor, c.minor) << c.release;
    EXPECT_EQ(info.build, c.build) << c.release;
    EXPECT_EQ(info.platform, 2u);
  }
  EXPECT_GT(os_info().major, 0u);
}

TEST(CpuInfo, IdentifiesThisProcessor) {
  const CpuInfo& info = cpu_info();
#if defined(__x86_64__)
  EXPECT_TRUE(info.identification);
  EXPECT_TRUE(info.mmx);  // every x86-64 processor has it
  EXPECT_EQ(info.mmx, ((info.features[3] >> 23) & 1) != 0);
#endif
  EXPECT_GE(info.vendor, 0);
  EXPECT_LE(info.vendor, 5);
}

}  // namespace
}  // namespace vorane::platform
