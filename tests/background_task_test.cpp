/*
 * Exercises BackgroundTaskT's thread lifecycle through small subclasses whose userTask spins until
 * stopped, returns at once, or throws. The tests expect start to be refused while a thread object
 * exists, whether running or ended but not yet joined, and expect join to clear it. They also
 * expect a restart to clear the stop flag, stop and join on a never-started task to do nothing,
 * and the base destructor to stop and join a thread left running. Each subclass destructor calls
 * stop and then join, so a failing test leaves no thread behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "model/background_task.h"

namespace {

// Loops until asked to stop, counting its runs.
class LoopingTask : public BackgroundTaskT {
 public:
  // Stop must come first: userTask only leaves its loop once a stop is requested, so join alone
  // would wait forever.
  ~LoopingTask() override {
    stop();
    join();
  }
  std::atomic<int> runs{0};
  std::atomic<bool> sawStopAtStart{true};
  std::thread* threadPtr() const { return thread; }

 private:
  void userTask() override {
    // Records the flag as each run begins, so RestartClearsTheStopFlag can show that the second
    // run started without the earlier stop request.
    sawStopAtStart = isStopRequested();
    ++runs;
    while (!isStopRequested()) std::this_thread::yield();
  }
};

class InstantTask : public BackgroundTaskT {
 public:
  ~InstantTask() override {
    stop();
    join();
  }

 private:
  void userTask() override {}
};

class ThrowingTask : public BackgroundTaskT {
 public:
  ~ThrowingTask() override {
    stop();
    join();
  }

 private:
  void userTask() override { throw std::runtime_error("boom"); }
};

void waitFor(const std::atomic<bool>& flag) {
  // Polls at most 5000 times at 1 ms, about five seconds, then fails the test if the flag never
  // rose.
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(flag);
}

TEST(BackgroundTask, StartRefusesWhileAThreadExists) {
  LoopingTask task;
  EXPECT_TRUE(task.start());
  std::thread* first = task.threadPtr();
  EXPECT_FALSE(task.start());
  EXPECT_EQ(task.threadPtr(), first);
  task.stop();
  task.join();
  EXPECT_EQ(task.threadPtr(), nullptr);
  EXPECT_TRUE(task.finished);
}

TEST(BackgroundTask, EndedButNotJoinedRefusesStart) {
  InstantTask task;
  ASSERT_TRUE(task.start());
  waitFor(task.finished);
  EXPECT_FALSE(task.start());
  EXPECT_TRUE(task.finished);  // a refused start does not claim the thread runs again
  task.join();
  EXPECT_TRUE(task.start());
}

TEST(BackgroundTask, RestartClearsTheStopFlag) {
  LoopingTask task;
  ASSERT_TRUE(task.start());
  task.stop();
  task.join();
  EXPECT_TRUE(task.isStopRequested());
  // The first run left runs at 1, so waiting for 2 means sawStopAtStart and finished come from
  // this second run.
  ASSERT_TRUE(task.start());
  while (task.runs < 2) std::this_thread::yield();
  EXPECT_FALSE(task.sawStopAtStart);
  EXPECT_FALSE(task.finished);
  task.stop();
  task.join();
}

TEST(BackgroundTask, NeverStartedIsInert) {
  LoopingTask task;
  task.stop();
  task.join();
  EXPECT_FALSE(task.isStopRequested());
  EXPECT_EQ(task.threadPtr(), nullptr);
}

// A task whose own destructor stops nothing: only the base destructor can end
// its thread. Its loop touches nothing of the derived object once running
// (the derived part is gone by then) and reads the stop flag directly.
class UnstoppedTask : public BackgroundTaskT {
 public:
  UnstoppedTask(std::atomic<bool>* running, std::atomic<bool>* exited) : running(running), exited(exited) {}

 private:
  void userTask() override {
    // Copied into a local while the derived object still exists; after that the loop reads only
    // the base's stopRequested.
    std::atomic<bool>* const done = exited;
    *running = true;
    while (!stopRequested) std::this_thread::yield();
    *done = true;
  }
  std::atomic<bool>* running;
  std::atomic<bool>* exited;
};

TEST(BackgroundTask, BaseDestructorStopsAndJoinsARunningThread) {
  std::atomic<bool> running{false}, exited{false};
  auto task = std::make_unique<UnstoppedTask>(&running, &exited);
  ASSERT_TRUE(task->start());
  waitFor(running);
  // Destroys the object while its thread still spins; exited can only be true if the base
  // destructor stopped and joined it.
  task.reset();
  EXPECT_TRUE(exited) << "the thread was joined before the object went";
}

TEST(BackgroundTask, ExceptionEndsOnlyTheWorker) {
  ThrowingTask task;
  ASSERT_TRUE(task.start());
  // The exception must end only the worker: finished is still expected to rise and the process to
  // carry on.
  waitFor(task.finished);
  task.join();
}

}  // namespace
