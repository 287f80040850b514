/*
 * Checks how selector tools collect points and when they report a finished shape, and how a key
 * timer turns a held key into repeat steps. The first six tools from makeSelectorTools close a
 * shape after a fixed count, and the seventh closes one only when finish is called. Each test
 * takes fresh tools. Key timers read the time through a clock function, so the tests drive them
 * with a fake clock and never wait.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/key_timer.h"
#include "app/selector_tool.h"
#include "support/log_capture.h"

namespace {

TEST(SelectorTool, FixedToolsCompleteAfterTheirCount) {
  // Counts for tools 0 to 5, in order; the seventh tool has no fixed count and is checked in the
  // next test.
  const int expectedCounts[] = {2, 4, 4, 6, 1, 2};
  auto tools = makeSelectorTools();
  ASSERT_EQ(tools.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    SelectorTool& tool = tools[i];
    const int n = expectedCounts[i];
    EXPECT_EQ(std::get<1>(tool.getTypeAndMaxPoints()), n);
    // An idle tool with no points counts as complete, so completion here means no shape is in
    // progress.
    EXPECT_TRUE(tool.isComplete());
    for (int k = 1; k < n; ++k) {
      tool.addPoint({static_cast<float>(k), 0});
      EXPECT_FALSE(tool.isComplete()) << i;
      EXPECT_EQ(tool.getPointCount(), k);
    }
    // The nth point closes the shape: the pending count drops to 0, while the finished shape's
    // count and its points stay readable, the nth point at index n-1.
    tool.addPoint({static_cast<float>(n), 0});
    EXPECT_TRUE(tool.isComplete()) << i;
    EXPECT_EQ(tool.getPointCount(), 0);
    EXPECT_EQ(tool.getLastPointCount(), n);
    EXPECT_EQ(tool.getPoints()[static_cast<std::size_t>(n - 1)], glm::vec2(static_cast<float>(n), 0));
  }
}

TEST(SelectorTool, PolygonIsUnlimitedUntilFinished) {
  SelectorTool poly = makeSelectorTools()[6];
  EXPECT_EQ(poly.getTypeAndMaxPoints(), std::make_tuple(6, -1));
  EXPECT_TRUE(poly.getPoints().empty());
  for (int i = 0; i < 10; ++i) poly.addPoint({static_cast<float>(i), 1});
  EXPECT_EQ(poly.getPointCount(), 10);
  EXPECT_FALSE(poly.isComplete());
  poly.finish();
  EXPECT_TRUE(poly.isComplete());
  EXPECT_EQ(poly.getLastPointCount(), 10);

  // A second shape of three points overwrites only slots 0 to 2, and slot 3 onward still holds the
  // first shape, so getLastPointCount, not the vector's size, tells how many points belong to the
  // latest shape.
  for (int i = 0; i < 3; ++i) poly.addPoint({100.0f + i, 2});
  poly.finish();
  EXPECT_EQ(poly.getLastPointCount(), 3);
  EXPECT_EQ(poly.getPoints().size(), 10u);  // older points stay behind the new shape
  EXPECT_EQ(poly.getPoints()[2], glm::vec2(102, 2));
  EXPECT_EQ(poly.getPoints()[3], glm::vec2(3, 1));
}

TEST(SelectorTool, RemovingTheOnlyPointMakesTheToolIdle) {
  SelectorTool rect = makeSelectorTools()[0];
  rect.addPoint({1, 1});
  EXPECT_FALSE(rect.isComplete());
  rect.removeLastPoint();
  EXPECT_TRUE(rect.isComplete());
  EXPECT_EQ(rect.getPointCount(), 0);
  rect.addPoint({5, 5});
  EXPECT_EQ(rect.getPointCount(), 1);
  EXPECT_EQ(rect.getPoints()[0], glm::vec2(5, 5));
}

class FakeClock {
 public:
  KeyTimer::Clock::time_point now{};
  void advance(int ms) { now += std::chrono::milliseconds(ms); }
  // The clock lambda captures this, so the FakeClock must outlive every timer it hands out.
  KeyTimer timer() {
    return KeyTimer([this] { return now; });
  }
};

// Polls the timer every frameMs while the key is held for heldMs, then
// releases it; returns the steps reported in all.
int holdKey(int heldMs, int frameMs) {
  FakeClock clock;
  KeyTimer timer = clock.timer();
  int steps = 0;
  timer.keyIsDown();
  for (int t = 0; t < heldMs; t += frameMs) {
    steps += timer.checkForRoll();
    // Clipping the last advance to what remains makes the elapsed time total exactly heldMs for
    // any frame length; with 1000 ms frames and a 433 ms hold the loop polls once, at time 0, and
    // keyIsUp must report the remaining steps.
    clock.advance(std::min(frameMs, heldMs - t));
  }
  steps += timer.keyIsUp();
  return steps;
}

TEST(KeyTimer, StepsDependOnHoldTimeNotFrameRate) {
  struct Case {
    int heldMs, steps;
  } cases[] = {{0, 1}, {200, 1}, {333, 1}, {383, 2}, {432, 2}, {433, 3}, {1000, 14}};
  for (const auto& c : cases)
    for (int frame : {1, 16, 50, 1000}) EXPECT_EQ(holdKey(c.heldMs, frame), c.steps) << c.heldMs << " " << frame;
}

TEST(KeyTimer, ReleasedTimerReportsNothingAndLogsNothing) {
  LogCapture log;
  FakeClock clock;
  KeyTimer timer = clock.timer();
  EXPECT_EQ(timer.checkForRoll(), 0);
  EXPECT_EQ(timer.keyIsUp(), 0);
  EXPECT_TRUE(log.allLines().empty());

  timer.keyIsDown();
  timer.keyIsDown();  // already down: no second press
  clock.advance(400);
  // Two steps after 400 ms, which agrees with the 383 and 432 ms rows of the hold table; the log
  // holds a single keyIsDown line, so the second press was ignored.
  EXPECT_EQ(timer.checkForRoll(), 2);
  EXPECT_EQ(log.allLines(), (std::vector<std::string>{"KeyTimer::keyIsDown: ",
                                                      "KeyTimer::checkForRoll: rolls=2 totalRolls2 timePressed=400"}));
}

}  // namespace
