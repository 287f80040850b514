/*
 * Wraps Linux calls for tests that touch unusual files: an inotify watch reporting which paths
 * were opened, device node creation and lookup, a Unix socket bound for an object's lifetime, a
 * forked writer blocked opening a FIFO until a reader comes, and a switch to another user's ids.
 */
#include "support/file_kinds.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace fs = std::filesystem;

// Non-blocking, so opened() returns once pending events are drained instead of waiting for more.
OpenWatch::OpenWatch() : handle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

OpenWatch::~OpenWatch() {
  if (handle >= 0) ::close(handle);
}

bool OpenWatch::watch(const fs::path& path) {
  const int wd = ::inotify_add_watch(handle, path.c_str(), IN_OPEN | IN_DONT_FOLLOW);
  if (wd < 0) return false;
  watched[wd] = path;
  return true;
}

std::vector<fs::path> OpenWatch::opened() {
  std::vector<fs::path> out;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(handle, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) out.push_back(watched[event->wd]);
      // Each event is a fixed header followed by len bytes of name, so the next event starts past
      // both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return out;
}

bool makeDeviceNode(const fs::path& path, bool character, unsigned major, unsigned minor) {
  return ::mknod(path.c_str(), (character ? S_IFCHR : S_IFBLK) | 0666, makedev(major, minor)) == 0;
}

std::pair<long, long> deviceNumbers(const fs::path& path) {
  struct stat st {};
  // lstat looks at the node itself, so a link to a device also gives {-1, -1}.
  if (::lstat(path.c_str(), &st) != 0 || (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode))) return {-1, -1};
  return {static_cast<long>(major(st.st_rdev)), static_cast<long>(minor(st.st_rdev))};
}

BoundSocket::BoundSocket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path; otherwise, or when socket or bind
  // fails, handle stays -1 and ok() is false.
  if (path.native().size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  handle = fd;
}

BoundSocket::~BoundSocket() {
  if (handle >= 0) ::close(handle);
}

WaitingWriter::WaitingWriter(const fs::path& fifo) : fifo(fifo) {
  child = ::fork();
  if (child != 0) return;
  // A reader that came and went breaks the pipe: the write then fails
  // instead of ending the child.
  std::signal(SIGPIPE, SIG_IGN);
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  // Exit codes tell the parent what happened: 2 when open failed, 1 when the write failed, 0 when
  // the byte went in.
  if (fd < 0) ::_exit(2);
  const char byte = 'w';
  ::_exit(::write(fd, &byte, 1) == 1 ? 0 : 1);
}

bool WaitingWriter::release() {
  if (child <= 0) return false;
  // Held open while the writer ends: its byte stays in the pipe until read.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int status = 0;
  const bool ended = ::waitpid(child, &status, 0) == child;
  // Cleared so the destructor does not kill a child already reaped.
  child = -1;
  char byte = 0;
  const bool got = fd >= 0 && ::read(fd, &byte, 1) == 1 && byte == 'w';
  if (fd >= 0) ::close(fd);
  return got && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

WaitingWriter::~WaitingWriter() {
  if (child <= 0) return;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

bool becomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  // Groups and gid change first, since once the uid drops the process may no longer change them;
  // geteuid confirms the switch.
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(gid, gid, gid) == 0 &&
         ::setresuid(uid, uid, uid) == 0 && ::geteuid() == uid;
}
