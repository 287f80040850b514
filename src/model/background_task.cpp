#include "model/background_task.h"

#include <algorithm>
#include <exception>

#include "model/log.h"

bool BackgroundTask::start() {
  finished = false;
  return true;
}

void BackgroundTask::threadEntry(BackgroundTask* task) {
  // An exception that leaves a loop must not end the program: it ends this
  // worker only, with one line in the log.
  try {
    task->userTask();
  } catch (const std::exception& e) {
    logOut() << "BackgroundTask::threadEntry: exception: " << e.what();
  } catch (...) {
    logOut() << "BackgroundTask::threadEntry: unknown exception";
  }
  task->finished = true;
}

bool BackgroundTaskT::start() {
  // A refused start must not claim that an ended thread runs again.
  if (thread != nullptr) return false;
  BackgroundTask::start();
  stopRequested = false;
  thread = new std::thread(&BackgroundTask::threadEntry, this);
  return true;
}

void BackgroundTaskT::stop() {
  if (thread != nullptr) stopRequested = true;
}

void BackgroundTaskT::join() {
  if (thread == nullptr) return;
  thread->join();
  delete thread;
  thread = nullptr;
}

bool BackgroundTaskT::isStopRequested() { return stopRequested; }

void BackgroundTaskT::sleepUnlessStopped(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  constexpr std::chrono::milliseconds kSlice(10);
  while (!stopRequested) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
  }
}

BackgroundTaskT::~BackgroundTaskT() {
  if (thread != nullptr) {
    BackgroundTaskT::stop();
    BackgroundTaskT::join();
  }
}
