#pragma once
// The few calls that differ between Windows and Linux. One implementation
// file per system; only the Linux one is built here.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

struct GLFWwindow;

namespace platform {

// The dark-title-bar entry point of the window system, looked up once at
// start; null where the system has none (always on Linux).
using SetWindowCompositionAttributeFn = int (*)(void* window, void* data);
SetWindowCompositionAttributeFn lookupSetWindowCompositionAttribute();

// The native handle the title-bar call takes; null where there is no such call.
void* nativeWindowHandle(GLFWwindow* window);

// Makes the console show the UTF-8 log (a no-op where the console already does).
void setConsoleUtf8();

// The roots the "Directory tree" offers: "/" and the user's home directory
// (from the password database) on Linux.
std::vector<std::filesystem::path> listDrives();

// How much more memory the process can take without an allocation failing or
// the system ending it, and which limit says so: the least of what its
// address-space limit leaves (after the stacks and allocator arenas of
// `threadsToStart` new threads), the memory the system has available without
// swapping, what a strict commit limit leaves, and what the memory limit of
// its control group and of each group above leaves (page cache counted as
// free). `limit` is null, and bytes the largest value, where nothing is known.
struct MemoryRoom {
  std::uint64_t bytes = UINT64_MAX;
  const char* limit = nullptr;
};
MemoryRoom memoryRoom(int threadsToStart);

// A write past the process's file-size limit fails (EFBIG) instead of the
// system ending the program (SIGXFSZ). Once at start, before any thread; a
// no-op where the system has no such signal.
void ignoreFileSizeSignal();

// Gives `from` the name `to` only where nothing of that name exists, never
// replacing it (file_exists then). On a file system that cannot do so in one
// step the name is tested first.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// Asks the system to put what was written to an open (flushed) file on its
// device; the error, if any, as the system gives it.
std::error_code syncFile(std::FILE* file);

// A regular file opened for reading so that neither the open nor a read
// ever waits: where another kind of file stands at the path (a FIFO, a
// device), nothing is opened, and a read that would wait (a file of the
// kernel's that streams) gives nothing. Closed with the object.
class NoWaitFile {
 public:
  explicit NoWaitFile(const std::filesystem::path& path);
  ~NoWaitFile();
  NoWaitFile(const NoWaitFile&) = delete;
  NoWaitFile& operator=(const NoWaitFile&) = delete;
  bool isOpen() const { return handle >= 0; }
  // The size the system reported at the open.
  std::uint64_t size() const { return bytes; }
  // Up to `count` bytes at `offset`: fewer at the end, none after an error
  // or where the read would wait.
  std::size_t readAt(std::uint64_t offset, void* into, std::size_t count);

 private:
  int handle = -1;
  std::uint64_t bytes = 0;
};

// This process's id.
long processId();

// Whether the process with this id may be a running instance of this program
// (this one included). A process that has ended, or an id now held by another
// program, is not.
bool mayBeThisProgram(long pid);

}  // namespace platform
