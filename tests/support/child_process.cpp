#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "model/log.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

ChildOutcome runInChild(const std::filesystem::path& scratch, const std::function<int()>& work) {
  const std::filesystem::path logFile = scratch / "child.log";
  const pid_t child = ::fork();
  if (child == 0) {
    std::ofstream log(logFile);
    Log::setSink([&](LogStream, std::string_view line) { log << line << '\n' << std::flush; });
    ::_exit(work());
  }
  ChildOutcome out;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return out;
  out.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  out.log = lines(readFile(logFile));
  return out;
}
