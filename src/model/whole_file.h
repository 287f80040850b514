#pragma once
// Files that are whole or absent. A write that fails (a full disk, a
// file-size limit, an I/O error) must never leave a file cut short under a
// name that people and programs take for a whole file: such a file is
// written under a temporary name in its target's folder and takes the
// target's name only once every byte is written. Failures carry the
// system's own reason ("No space left on device", "File too large").
#include <cstdio>
#include <filesystem>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// A file written through stdio that keeps its first failure with the
// system's reason (a stream only tells that it failed). Usable as the
// buffer of a std::ostream, whose flush hands its bytes to the system; after
// a failure nothing more is written.
class OutputFile : public std::streambuf {
 public:
  OutputFile() = default;
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // mode as for fopen: "wbx" creates a new file only, "ab" appends.
  bool open(const std::filesystem::path& path, const char* mode);
  bool isOpen() const { return file != nullptr; }
  bool write(std::string_view bytes);
  // Flushes, puts the bytes on the device when asked, and closes. False when
  // any write since the open, or one of these steps, failed.
  bool close(bool syncToDevice = false);
  // The first failure; empty while there was none.
  std::error_code error() const { return failure; }
  // What failed first: "write failed", "sync failed", "close failed" (null
  // while nothing did).
  const char* failedStep() const { return step; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void fail(const char* what, int err);
  bool writeThrough(const char* data, std::size_t size);
  // Hands what the put area holds to the system.
  bool drain();

  char buffer[8192];
  std::FILE* file = nullptr;
  std::error_code failure;
  const char* step = nullptr;
};

namespace WholeFile {

// Why a file could not be written whole.
struct Failure {
  const char* step = nullptr;  // "write failed", "cannot create a temporary file beside it", ...
  std::error_code ec;          // the system's reason; none where the step says it all
  // Nothing was written: the temporary could not be made, or the target's
  // name was taken (ec is file_exists then).
  bool notCreated = false;
  // Where the whole new bytes are, when the file itself could not take them.
  std::filesystem::path kept = {};
  std::string text() const;
};

// Writes `bytes` as the new file `target`, which must not exist: the file
// appears whole or not at all.
bool writeNew(const std::filesystem::path& target, std::string_view bytes, Failure& failure);

// The same with the bytes of the file `from`.
bool copyNew(const std::filesystem::path& from, const std::filesystem::path& target, Failure& failure);

// Writes `bytes` as `target` and changes nothing else about it. Where
// `target` is a symbolic link, the file it names is written (the link stays
// a link); a link that names no file yet gets one where it points, into a
// folder that exists.
// - A regular file is first opened for writing, so a save is refused where
//   its permissions or its file system refuse a write into it. The bytes go
//   to a temporary beside it, on its file system, made readable by its
//   owner alone, written (and put on the device, when asked) whole, then
//   given the file's owner, group, extended attributes (its access lists)
//   and permissions and renamed over it. Where the system will not give it
//   those, or the file has more than one name, the file is written in place
//   from the bytes (after their room is reserved) and the temporary, which
//   already holds them whole, is removed. On failure the file is as it was,
//   except where writing it in place failed midway: the temporary then
//   stays, holding the whole new bytes (`Failure::kept`).
// - A file that does not exist is made the same way, with the permissions
//   a new file gets.
// - A character device (the null device) is written as it is: nothing is
//   created or renamed.
// - A FIFO, a socket, a block device or a directory is refused.
// No open waits for a peer.
bool replace(const std::filesystem::path& target, std::string_view bytes, bool syncToDevice, Failure& failure);

// `target` for a log line, with the file it names where it is a link:
// "p.orv (a link to /shared/p.orv)".
std::string describe(const std::filesystem::path& target);

// The file a write to `path` lands on: `path`, or where the symbolic links
// at its place lead (the last of them names no existing file when the chain
// dangles). Fails (ELOOP) on a chain of links without end.
std::filesystem::path linkTarget(const std::filesystem::path& path, std::error_code& ec);

// Removes the temporaries that writes into `dir` left when their process was
// killed (a power cut, kill -9): nothing else ever would. Those of a running
// instance of the program, which may still be writing them, stay. Returns
// the files removed.
std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& dir);

// The same beside the file that a replace() of `target` would write, where
// that is a regular file or none yet (never in a folder of devices).
std::vector<std::filesystem::path> removeLeftoversBeside(const std::filesystem::path& target);

}  // namespace WholeFile
