#pragma once
// Key repetition for stepping through images with a held arrow key.
#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>

// Turns a held key into steps: one at once, the next after firstRollDelay ms,
// then one every rollInterval ms.
class KeyTimer {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFn = std::function<Clock::time_point()>;

  KeyTimer() = default;
  // Tests inject a clock of their own.
  explicit KeyTimer(NowFn now) : now(std::move(now)) {}

  void keyIsDown();
  int checkForRoll();
  int keyIsUp();

 private:
  Clock::time_point pressTime{};
  int reportedRolls = 0;
  bool keyDown = false;
  std::size_t rollInterval = 50;
  std::size_t firstRollDelay = 333;
  NowFn now = [] { return Clock::now(); };
};
