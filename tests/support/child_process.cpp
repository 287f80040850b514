/*
 * Runs a function in a forked child, streams every log line it emits back through a pipe, and
 * reports how the child ended along with those lines.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "model/log.h"
#include "support/text_lines.h"

ChildOutcome runInChild(const std::function<int()>& work) {
  // Through a pipe, not a file: a file-size limit the child sets for itself
  // must not cut its log short.
  int pipeEnds[2];
  ChildOutcome out;
  // On pipe failure the default outcome (not exited, code -1) comes back.
  if (::pipe(pipeEnds) != 0) return out;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const int fd = pipeEnds[1];
    Log::setSink([fd](LogStream, std::string_view line) {
      std::string text(line);
      text += '\n';
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    });
    ::_exit(work());
  }
  ::close(pipeEnds[1]);
  // The parent has closed its write end, so this loop ends once the child exits; reading before
  // waiting keeps a full pipe from stalling the child.
  std::string log;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    log.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return out;
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.exited = out.code == 0;
  out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  out.log = lines(log);
  return out;
}
