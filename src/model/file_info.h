#pragma once
// Identity of an input image (where it was, its size and SHA-512 digest) and
// the search that finds the image again after it or the project moved.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

// originalDir, relativeDir, relativePath, filename (UTF-8 texts, the path's
// own bytes), sizeOfFile, sha512 (64 bytes, or empty when nothing was hashed)
using FileInfo = std::tuple<std::string, std::string, std::string, std::string, std::uint64_t,
                            std::vector<unsigned char>>;

enum FileInfoIndex : std::size_t {
  kOriginalDir = 0,
  kRelativeDir = 1,
  kRelativePath = 2,
  kFileName = 3,
  kSizeOfFile = 4,
  kSha512 = 5,
};

// What is known of an image file from the last time it was read: its size
// and SHA-512 digest. Unknown (no digest) while the file was never hashed.
struct FileIdentity {
  std::uint64_t sizeOfFile = 0;
  std::vector<unsigned char> sha512;

  bool known() const { return !sha512.empty(); }
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const FileInfo& info);

// An image that is missing or cannot be read is stored with an empty digest
// (and size 0 when its size cannot be queried); the reason is logged.
FileInfo makeFileInfo(std::filesystem::path imagePath);

// makeFileInfo of every path, hashed on up to `threads` threads. Result i
// belongs to paths[i]. An image that cannot be read now takes known[i] (when
// given and known): the size and digest it had when it was last read, so it
// can still be found by them. Problems are logged in the order of the paths,
// so the output does not depend on the thread count.
std::vector<FileInfo> makeFileInfos(const std::vector<std::filesystem::path>& paths, int threads,
                                    const std::vector<const FileIdentity*>& known = {});

// 64 bytes, or empty for a missing path, something that is not a regular
// file, or a file that cannot be read to its end. The file is streamed in
// large blocks, never held whole in memory.
std::vector<unsigned char> sha512OfFile(std::filesystem::path path);
std::vector<unsigned char> sha512OfData(const std::vector<unsigned char>& data);
// Two lower-case hex digits per byte, no separators.
std::string toHexString(const std::vector<unsigned char>& digest);

// The candidate is a regular file of the stored size whose digest is the
// stored one; the size is compared before anything is read. An empty stored
// digest identifies nothing.
bool isSameFile(const std::filesystem::path& candidate, std::uint64_t sizeOfFile,
                const std::vector<unsigned char>& sha512);

// A regular file whose header a decoder of this program reads as a picture.
// Only the header is read, in bounded steps (input_header.h): a huge file is
// neither decoded nor read through. The name plays no part.
bool isReadablePicture(const std::filesystem::path& path);

// Runs fn(0) .. fn(count - 1) on up to `threads` threads (the caller's thread
// among them). The first exception thrown is rethrown after all have ended.
void parallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& fn);

namespace BF {

// Where the image of `info` is now: baseDirectory / filename (as composed),
// then baseDirectory / "InputImages" / filename (made absolute), then
// creationPath; an empty path (after the "file not found: " line) when none
// holds the same bytes. An image stored without a digest (it was never read
// and was missing when saved) can only be named by its saved path: it is
// found there when a picture this program can read is there, which is
// logged; any other file there is not taken, which is logged too.
std::filesystem::path fileInfoToPath(std::filesystem::path creationPath, FileInfo info,
                                     std::filesystem::path baseDirectory);

// The same search without the log lines, for callers that search many images
// at once and log in order. `passedOver`, when given, receives the line for a
// file at the saved path that was not taken (empty when there was none).
std::filesystem::path locateFile(const std::filesystem::path& creationPath, const FileInfo& info,
                                 const std::filesystem::path& baseDirectory, std::string* passedOver = nullptr);

// The line fileInfoToPath logs for an image it did not find.
std::string fileNotFoundLine(const FileInfo& info);

// Whether `info` can be found only by its saved path (it holds no digest).
bool matchesByPathAlone(const FileInfo& info);

// The line fileInfoToPath logs for an image found by its saved path alone.
std::string matchedByPathLine(const std::filesystem::path& creationPath);

// The line for a file at the saved path of such an image that is not a picture.
std::string notAPictureLine(const std::filesystem::path& creationPath);

}  // namespace BF
