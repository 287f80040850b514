#pragma once
// The few calls that differ between Windows and Linux. One implementation
// file per system; only the Linux one is built here.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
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

// A file written with the system's own calls, for saves that must keep what
// the file they write is: its owner, group, permissions and links. Every
// call gives the system's error, if any; closed with the object.
class WriteFile {
 public:
  WriteFile() = default;
  ~WriteFile();
  WriteFile(const WriteFile&) = delete;
  WriteFile& operator=(const WriteFile&) = delete;

  // An existing file opened for writing, as a program that writes into it
  // would open it (refused where its permissions or its file system refuse
  // that), but neither truncated nor waited on: a FIFO or a device that
  // would wait for a peer is not opened then.
  std::error_code openExisting(const std::filesystem::path& path);
  // A new file, where nothing of that name may exist, with no more
  // permissions than `mode` (the umask takes its part).
  std::error_code createNew(const std::filesystem::path& path, unsigned mode);

  // What the open file is.
  struct Facts {
    std::filesystem::file_type type = std::filesystem::file_type::none;
    unsigned mode = 0;  // permission bits, setuid, setgid and sticky included
    unsigned owner = 0, group = 0;
    std::uint64_t links = 0;
  };
  std::error_code facts(Facts& out) const;

  // The bytes, whole, at the current offset or at `offset`.
  std::error_code write(std::string_view bytes);
  std::error_code writeAt(std::uint64_t offset, std::string_view bytes);
  std::error_code truncate(std::uint64_t size);
  // Gives the first `size` bytes their room on the device without changing
  // the size, so that writing them cannot find the disk full; nothing where
  // the file system cannot reserve room.
  std::error_code reserve(std::uint64_t size);
  std::error_code setOwner(unsigned owner, unsigned group);
  // Gives this file the extended attributes of `from` (access control lists
  // among them), and no others.
  std::error_code copyAttributes(const WriteFile& from);
  std::error_code setMode(unsigned mode);
  std::error_code sync();
  std::error_code close();

 private:
  // At `offset`, or at the current offset where it is negative.
  std::error_code writeWhole(std::string_view bytes, std::int64_t offset);

  int handle = -1;
};

// The permissions a file gets that a program creates in the ordinary way:
// read and write for all, less the process's umask.
unsigned newFileMode();

// A regular file opened for reading so that neither the open nor a read
// ever waits: what stands at the path is asked first, and anything but a
// regular file (a FIFO, a device) is never opened; what was opened is asked
// again. A read that would wait (a file of the kernel's that streams) gives
// nothing. Closed with the object.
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
