#pragma once
// Bases of the long-running workers: one thread per task running userTask,
// and a stop flag the loop polls. Every derived worker must call stop() and
// join() first thing in its own destructor: this base's destructor runs after
// the derived members are gone.
#include <atomic>
#include <chrono>
#include <thread>

class BackgroundTask {
 public:
  virtual bool start();
  virtual void stop() = 0;
  virtual void join() = 0;
  virtual bool isStopRequested() = 0;

  std::atomic<bool> finished{false};

 protected:
  static void threadEntry(BackgroundTask* task);

 private:
  virtual void userTask() = 0;
};

class BackgroundTaskT : public BackgroundTask {
 public:
  bool start() override;
  void stop() override;
  void join() override;
  bool isStopRequested() override;
  virtual ~BackgroundTaskT();

 protected:
  // The loop's idle sleep, cut short by a stop request so shut-down never
  // waits out a long sleep.
  void sleepUnlessStopped(std::chrono::milliseconds duration);

  std::thread* thread = nullptr;
  std::atomic<bool> stopRequested{false};
};
