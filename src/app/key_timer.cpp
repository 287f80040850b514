/*
 * Turns a held key into a count of steps. keyIsDown starts the clock, and each checkForRoll
 * returns only the steps not yet reported, counted from the press time through the injectable
 * clock.
 */
#include "app/key_timer.h"

#include "model/log.h"

void KeyTimer::keyIsDown() {
  if (keyDown) return;
  pressTime = now();
  keyDown = true;
  logOut() << "KeyTimer::keyIsDown: ";
}

int KeyTimer::checkForRoll() {
  if (!keyDown) return 0;
  const long long timePressed =
      std::chrono::duration_cast<std::chrono::milliseconds>(now() - pressTime).count();
  const long long first = static_cast<long long>(firstRollDelay);
  // With the defaults 333 and 50, any time up to 333 ms gives 1 step in total, 383 ms gives
  // (50/50)+1 = 2, and 433 ms gives 3. A first call right after the press returns 1.
  const long long totalRolls =
      timePressed <= first ? 1 : (timePressed - first) / static_cast<long long>(rollInterval) + 1;
  const int rolls = static_cast<int>(totalRolls - reportedRolls);
  reportedRolls += rolls;
  logOut() << "KeyTimer::checkForRoll: rolls=" << rolls << " totalRolls" << totalRolls
           << " timePressed=" << timePressed;
  return rolls;
}

// Reports the steps still owed up to the release, then clears reportedRolls so the next press
// starts again from one step.
int KeyTimer::keyIsUp() {
  if (!keyDown) return 0;
  const int rolls = checkForRoll();
  keyDown = false;
  reportedRolls = 0;
  logOut() << "KeyTimer::keyIsUp: rolls=" << rolls;
  return rolls;
}
