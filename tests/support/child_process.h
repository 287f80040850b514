#pragma once
// Work run in a forked child process, so what it sets for itself (a memory
// or file-size limit, a file system of its own) ends with it and a fault of
// the program ends only the child. Its log lines are kept and read back.
#include <functional>
#include <string>
#include <vector>

struct ChildOutcome {
  bool exited = false;  // it returned from its work with 0
  int code = -1;        // its exit code, where it exited
  int signal = 0;       // the signal that ended it, or 0
  std::vector<std::string> log;
};

// Runs `work` in a child whose log lines come back in the outcome; the child
// ends with the value `work` returns.
ChildOutcome runInChild(const std::function<int()>& work);
