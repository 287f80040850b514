#include "platform/platform.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The number a file starts with; none for "max", a missing file or text.
std::optional<std::uint64_t> numberIn(const fs::path& file) {
  std::ifstream in(file);
  std::uint64_t v = 0;
  if (in >> v) return v;
  return std::nullopt;
}

// The value of a "key value" or "key: value kB" line, in bytes.
std::optional<std::uint64_t> fieldIn(const fs::path& file, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string k, unit;
    std::uint64_t v = 0;
    if (!(words >> k >> v)) continue;
    if (!k.empty() && k.back() == ':') k.pop_back();
    if (k != key) continue;
    words >> unit;
    return unit == "kB" ? v * 1024 : v;
  }
  return std::nullopt;
}

// Mount points in /proc/self/mountinfo write a blank and a few others as \ooo.
std::string unescapeMountField(const std::string& s) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct CgroupFiles {
  const char* limit;
  const char* usage;
  const char* inactiveCache;
  const char* activeCache;
};
constexpr CgroupFiles kCgroupV2{"memory.max", "memory.current", "inactive_file", "active_file"};
constexpr CgroupFiles kCgroupV1{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file",
                                "total_active_file"};

// What the memory limits of the process's group and of the groups above it
// leave; the page cache a group holds is given back before it runs out.
std::uint64_t cgroupRoom() {
  struct Mount {
    std::string root, point;
    bool v2;
  };
  std::vector<Mount> mounts;
  {
    // id parent dev root point options [optional fields] - type source super-options
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      const auto dash = std::find(w.begin(), w.end(), "-");
      if (w.size() < 5 || w.end() - dash < 4) continue;
      const std::string& type = dash[1];
      const std::string options = "," + dash[3] + ",";
      if (type == "cgroup2" || (type == "cgroup" && options.find(",memory,") != std::string::npos))
        mounts.push_back({unescapeMountField(w[3]), unescapeMountField(w[4]), type == "cgroup2"});
    }
  }
  std::uint64_t room = UINT64_MAX;
  // hierarchy:controllers:path, "0::path" for the unified hierarchy
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
    const bool v2 = line.compare(0, b + 1, "0::") == 0;
    if (!v2 && controllers.find(",memory,") == std::string::npos) continue;
    const fs::path group = line.substr(b + 1);
    for (const Mount& m : mounts) {
      if (m.v2 != v2) continue;
      const fs::path top = fs::path(m.point).lexically_normal();
      fs::path dir = top;
      // A group outside what is mounted: only the mount's own limit is known.
      const fs::path below = group.lexically_relative(m.root);
      if (!below.empty() && below != "." && *below.begin() != "..") dir = (top / below).lexically_normal();
      const CgroupFiles& f = v2 ? kCgroupV2 : kCgroupV1;
      for (;;) {
        const auto limit = numberIn(dir / f.limit);
        const auto usage = numberIn(dir / f.usage);
        // cgroup v1 writes "no limit" as a number near 2^63.
        if (limit && usage && *limit < (std::uint64_t{1} << 62)) {
          const std::uint64_t cache = fieldIn(dir / "memory.stat", f.inactiveCache).value_or(0) +
                                      fieldIn(dir / "memory.stat", f.activeCache).value_or(0);
          room = std::min(room, minus(*limit, minus(*usage, cache)));
        }
        if (dir == top || !dir.has_relative_path()) break;
        dir = dir.parent_path();
      }
    }
  }
  return room;
}

}  // namespace

namespace platform {

SetWindowCompositionAttributeFn lookupSetWindowCompositionAttribute() { return nullptr; }

void* nativeWindowHandle(GLFWwindow*) { return nullptr; }

void setConsoleUtf8() {}

std::vector<std::filesystem::path> listDrives() {
  std::vector<std::filesystem::path> drives{"/"};
  // The password database, not $HOME: the program reads no environment.
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (bufSize <= 0) bufSize = 16384;
  std::vector<char> buf(static_cast<std::size_t>(bufSize));
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] != '\0') {
    std::filesystem::path home(result->pw_dir);
    if (home != "/") drives.push_back(home);
  }
  return drives;
}

MemoryRoom memoryRoom(int threadsToStart) {
  MemoryRoom room;
  const auto take = [&](std::uint64_t bytes, const char* limit) {
    if (bytes < room.bytes) {
      room.bytes = bytes;
      room.limit = limit;
    }
  };
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    // Every mapping counts, reserved or not: what is mapped now, and for each
    // new thread its stack and the 64 MiB glibc reserves for its malloc arena.
    const long page = sysconf(_SC_PAGESIZE);
    const std::uint64_t mapped = numberIn("/proc/self/statm").value_or(0) * static_cast<std::uint64_t>(page);
    rlimit stack{};
    const std::uint64_t stackBytes =
        getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? stack.rlim_cur : 32 * kMiB;
    const std::uint64_t threads = static_cast<std::uint64_t>(std::max(threadsToStart, 0));
    take(minus(as.rlim_cur, mapped + threads * (stackBytes + 64 * kMiB)), "address-space limit");
  }
  // What the system can give without swapping; a strict commit limit refuses
  // allocations sooner.
  if (const auto available = fieldIn("/proc/meminfo", "MemAvailable")) take(*available, "system memory");
  if (numberIn("/proc/sys/vm/overcommit_memory") == std::uint64_t{2}) {
    const auto limit = fieldIn("/proc/meminfo", "CommitLimit");
    const auto committed = fieldIn("/proc/meminfo", "Committed_AS");
    if (limit && committed) take(minus(*limit, *committed), "commit limit");
  }
  take(cgroupRoom(), "control-group limit");
  return room;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool renameNoReplace(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    // A file system without that flag: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    err = errno;
    if (err == EPERM || err == ENOSYS || err == EOPNOTSUPP) {
      // Nor hard links (FAT, exFAT): the name is tested, then taken.
      struct stat st {};
      if (::lstat(to.c_str(), &st) == 0) {
        err = EEXIST;
      } else if (errno != ENOENT) {
        err = errno;
      } else if (::rename(from.c_str(), to.c_str()) == 0) {
        return true;
      } else {
        err = errno;
      }
    }
  }
  ec.assign(err, std::generic_category());
  return false;
}

std::error_code syncFile(std::FILE* file) {
  if (::fsync(::fileno(file)) == 0) return {};
  return {errno, std::generic_category()};
}

namespace {

std::error_code lastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

// The error of a call that gives 0 where it succeeds.
std::error_code checked(int result) { return result == 0 ? std::error_code() : lastError(); }

fs::file_type typeOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return fs::file_type::regular;
    case S_IFDIR: return fs::file_type::directory;
    case S_IFCHR: return fs::file_type::character;
    case S_IFBLK: return fs::file_type::block;
    case S_IFIFO: return fs::file_type::fifo;
    case S_IFSOCK: return fs::file_type::socket;
    case S_IFLNK: return fs::file_type::symlink;
    default: return fs::file_type::unknown;
  }
}

}  // namespace

WriteFile::~WriteFile() {
  if (handle >= 0) ::close(handle);
}

std::error_code WriteFile::openExisting(const fs::path& path) {
  close();
  // No O_CREAT: a file gone meanwhile is not made here. O_NONBLOCK: a FIFO
  // without a reader is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return lastError();
  handle = fd;
  return {};
}

std::error_code WriteFile::createNew(const fs::path& path, unsigned mode) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return lastError();
  handle = fd;
  return {};
}

std::error_code WriteFile::facts(Facts& out) const {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return lastError();
  out.type = typeOf(st.st_mode);
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
  out.owner = st.st_uid;
  out.group = st.st_gid;
  out.links = st.st_nlink;
  return {};
}

std::error_code WriteFile::writeWhole(std::string_view bytes, std::int64_t offset) {
  while (!bytes.empty()) {
    errno = 0;
    const ssize_t n = offset < 0 ? ::write(handle, bytes.data(), bytes.size())
                                 : ::pwrite(handle, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return lastError();
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (offset >= 0) offset += n;
  }
  return {};
}

std::error_code WriteFile::write(std::string_view bytes) { return writeWhole(bytes, -1); }

std::error_code WriteFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  return writeWhole(bytes, static_cast<std::int64_t>(offset));
}

std::error_code WriteFile::truncate(std::uint64_t size) { return checked(::ftruncate(handle, static_cast<off_t>(size))); }

std::error_code WriteFile::reserve(std::uint64_t size) {
  if (size == 0) return {};
  int result;
  do {
    result = ::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return {};
  return lastError();
}

std::error_code WriteFile::setOwner(unsigned owner, unsigned group) {
  return checked(::fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

namespace {

// The names of a file's extended attributes; none where its file system
// keeps none.
std::error_code attributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? std::error_code() : lastError();
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = size > 0 ? ::flistxattr(fd, list.data(), list.size()) : 0;
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) return lastError();
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = list.find('\0', at);
      if (end == std::string::npos) break;
      if (end > at) names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return {};
  }
}

}  // namespace

std::error_code WriteFile::copyAttributes(const WriteFile& from) {
  std::vector<std::string> wanted, present;
  if (std::error_code ec = attributeNames(from.handle, wanted)) return ec;
  if (std::error_code ec = attributeNames(handle, present)) return ec;
  for (const std::string& name : wanted) {
    std::string value;
    for (;;) {
      const ssize_t size = ::fgetxattr(from.handle, name.c_str(), nullptr, 0);
      if (size < 0) return lastError();
      value.assign(static_cast<std::size_t>(size), '\0');
      const ssize_t got = ::fgetxattr(from.handle, name.c_str(), value.data(), value.size());
      if (got < 0 && errno == ERANGE) continue;
      if (got < 0) return lastError();
      value.resize(static_cast<std::size_t>(got));
      break;
    }
    if (std::error_code ec = checked(::fsetxattr(handle, name.c_str(), value.data(), value.size(), 0))) return ec;
  }
  // Those the new file was given and the old one lacks (an access list the
  // folder hands down).
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (std::error_code ec = checked(::fremovexattr(handle, name.c_str()))) return ec;
  }
  return {};
}

std::error_code WriteFile::setMode(unsigned mode) { return checked(::fchmod(handle, static_cast<mode_t>(mode))); }

std::error_code WriteFile::sync() { return checked(::fsync(handle)); }

std::error_code WriteFile::close() {
  if (handle < 0) return {};
  const int fd = handle;
  handle = -1;
  // Closed even when this fails (EINTR included): the error is the write's.
  return checked(::close(fd));
}

unsigned newFileMode() {
  // Read, not set and set back: umask() changes it for every thread.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    char* end = nullptr;
    const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
    if (end != line.c_str() + 6) return 0666u & ~static_cast<unsigned>(mask);
    break;
  }
  return 0644u;  // a kernel too old to tell: the common umask
}

NoWaitFile::NoWaitFile(const fs::path& path) {
  // Asked before the open: opening a FIFO lets a writer waiting on it go on,
  // and opening a device may act on it.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return;
  // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, its
  // open does not wait for a writer, and a read of anything that streams
  // returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  handle = fd;
  bytes = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

NoWaitFile::~NoWaitFile() {
  if (handle >= 0) ::close(handle);
}

std::size_t NoWaitFile::readAt(std::uint64_t offset, void* into, std::size_t count) {
  if (handle < 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(handle, static_cast<char*>(into) + got, count - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the end, an error, or a read that would wait (EAGAIN)
    }
  }
  return got;
}

long processId() { return static_cast<long>(::getpid()); }

bool mayBeThisProgram(long pid) {
  if (pid == processId()) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  // The name of a process ("" when it cannot be read).
  const auto name = [](const std::string& id) {
    std::ifstream in("/proc/" + id + "/comm");
    std::string text;
    std::getline(in, text);
    return text;
  };
  const std::string other = name(std::to_string(pid));
  return other.empty() || other == name("self");
}

}  // namespace platform
