// The script clock on an injected raw clock: counters, nested pauses, wrap-around, and fps.
#include "runtime/state.h"
#include "script_fixture.h"

namespace vorane::runtime {
namespace {

std::uint32_t g_now = 0;

class ClockTest : public testing::ScriptTest {
 protected:
  ClockTest() {
    set_raw_clock([] { return g_now; });
    g_now = 5000;
    detail::g_state.reset();
  }
  ~ClockTest() override { set_raw_clock(nullptr); }
};

TEST_F(ClockTest, CountersRunOnTheScriptClockAndStandStillWhilePaused) {
  EXPECT_EQ(call(bi_getcount, {7}), 5000u);  // never set: the script clock itself
  EXPECT_EQ(call(bi_setcount, {3, 0}), 1u);
  g_now += 40;
  EXPECT_EQ(call(bi_getcount, {3}), 40u);
  pause_clock();
  pause_clock();
  g_now += 100;
  resume_clock();
  g_now += 100;
  EXPECT_EQ(call(bi_getcount, {3}), 40u);  // still paused: the pauses nest
  resume_clock();
  resume_clock();  // one too many changes nothing
  g_now += 10;
  EXPECT_EQ(call(bi_getcount, {3}), 50u);
  EXPECT_EQ(call(bi_setcount, {3, 1000}), 1u);
  EXPECT_EQ(call(bi_getcount, {3}), 1000u);
  for (std::uint32_t bad : {256u, 0xFFFFFFFFu}) {
    EXPECT_EQ(call(bi_getcount, {bad}), 0u);
    EXPECT_EQ(call(bi_setcount, {bad, 0}), 0u);
  }
  g_now = 0xFFFFFFF0u;  // the tick wraps; differences do not notice
  call(bi_setcount, {1, 0});
  g_now += 0x20;
  EXPECT_EQ(call(bi_getcount, {1}), 0x20u);
}

TEST_F(ClockTest, FpsCountsTheCallsOfTheLastWholeSecond) {
  // 60 calls a second, the first window opened by the reset.
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < 180; ++i) {
    g_now = 5000 + i * 1000 / 60;
    last = call(bi_fps, {});
    if (i < 60) {
      EXPECT_EQ(last, 0u);
    }
  }
  EXPECT_EQ(last, 59u);  // the call that opens a window is not counted
}

TEST_F(ClockTest, GettimeFillsALocalSystemTime) {
  const std::uint32_t record = block(16);
  EXPECT_EQ(call(bi_gettime, {record}), 1u);
  platform::SystemTime now;
  vm::read_bytes(record, &now, 16);
  EXPECT_GE(now.year, 2024);
  EXPECT_LE(now.day_of_week, 6);
  EXPECT_EQ(call(bi_gettime, {0}), 1u);  // nothing written, no fault
}

}  // namespace
}  // namespace vorane::runtime
