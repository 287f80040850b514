#pragma once
// Files that are not regular files (FIFOs, device nodes, sockets), a watch
// that tells whether anything opened them, and a child process that runs as
// another user: for tests of what the program opens and writes.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <vector>

// Tells which of the watched paths were opened since the last call, by
// anyone: the kernel reports each open as it completes.
class OpenWatch {
 public:
  OpenWatch();
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  // The path itself, not where a link leads.
  bool watch(const std::filesystem::path& path);
  std::vector<std::filesystem::path> opened();

 private:
  int handle = -1;
  std::map<int, std::filesystem::path> watched;
};

// A device node (character or block); false where this process may not
// make one (not root).
bool makeDeviceNode(const std::filesystem::path& path, bool character, unsigned major, unsigned minor);

// The major and minor number of a device node, or {-1, -1} for anything else.
std::pair<long, long> deviceNumbers(const std::filesystem::path& path);

// A Unix socket bound at `path`, open until the object ends.
class BoundSocket {
 public:
  explicit BoundSocket(const std::filesystem::path& path);
  ~BoundSocket();
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool ok() const { return handle >= 0; }

 private:
  int handle = -1;
};

// A process that opens a FIFO for writing, which waits until a reader opens
// it, then writes one byte into it.
class WaitingWriter {
 public:
  explicit WaitingWriter(const std::filesystem::path& fifo);
  ~WaitingWriter();
  WaitingWriter(const WaitingWriter&) = delete;
  WaitingWriter& operator=(const WaitingWriter&) = delete;
  // Opens the FIFO for reading and reads the writer's byte: true where the
  // writer was still waiting for a reader and its byte arrived (a writer let
  // through earlier by another reader that left finds its pipe broken).
  bool release();

 private:
  std::filesystem::path fifo;
  pid_t child = -1;
};

// In a forked child: become the user `uid` with primary group `gid` and
// these supplementary groups, for good (the saved ids too). False where the
// process may not.
bool becomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);
