#include "model/file_info.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "model/input_header.h"
#include "model/log.h"
#include "model/text.h"

namespace fs = std::filesystem;

namespace {

// Large enough that reading costs little next to hashing, small enough that
// several files hashed at once stay light on memory.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;
constexpr std::size_t kDigestSize = 64;

struct HashResult {
  std::vector<unsigned char> digest;  // empty on failure
  std::uint64_t size = 0;             // bytes hashed
  std::string problem;                // why there is no digest
};

struct EvpContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~EvpContext() { EVP_MD_CTX_free(ctx); }
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// Streams one regular file through SHA-512. The caller has checked that the
// path is a regular file (opening a FIFO would block). A file that delivers
// more than `limit` bytes is given up on: some files (in /proc, say) report a
// size of 0 and then stream without end.
HashResult hashRegularFile(const fs::path& path, std::uint64_t sizeHint, std::uint64_t limit = kNoLimit) {
  HashResult result;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    result.problem = std::strerror(errno);
    return result;
  }
  // Our own block buffer: stdio's would only add a copy.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);

  EvpContext evp;
  if (!evp.ctx || EVP_DigestInit_ex(evp.ctx, EVP_sha512(), nullptr) != 1) {
    result.problem = "SHA-512 is not available";
    return result;
  }
  const std::size_t blockSize =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(sizeHint + 1, 4096, kReadBlock));
  std::unique_ptr<unsigned char[]> block(new unsigned char[blockSize]);
  for (;;) {
    const std::size_t got = std::fread(block.get(), 1, blockSize, file.get());
    if (got > 0) {
      if (EVP_DigestUpdate(evp.ctx, block.get(), got) != 1) {
        result.problem = "SHA-512 failed";
        return result;
      }
      result.size += got;
      if (result.size > limit) {
        result.problem = "longer than its size";
        return result;
      }
    }
    if (got < blockSize) {
      if (std::ferror(file.get())) {
        result.problem = "read error";
        return result;
      }
      break;  // end of file
    }
  }
  result.digest.resize(kDigestSize);
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(evp.ctx, result.digest.data(), &len) != 1 || len != kDigestSize) {
    result.digest.clear();
    result.problem = "SHA-512 failed";
  }
  return result;
}

// The identity of one image; `problem` tells why it has no digest.
FileInfo computeFileInfo(const fs::path& path, std::string& problem) {
  FileInfo info;
  const fs::path relative = path.relative_path();
  std::get<kOriginalDir>(info) = pathBytes(path.parent_path());
  std::get<kRelativeDir>(info) = pathBytes(relative.parent_path().filename());
  std::get<kRelativePath>(info) = pathBytes(relative);
  std::get<kFileName>(info) = pathBytes(path.filename());

  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    problem = ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "no such file";
    return info;
  }
  if (!fs::is_regular_file(status)) {
    problem = "not a regular file";
    return info;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    problem = ec.message();
    return info;
  }
  std::get<kSizeOfFile>(info) = size;
  HashResult hash = hashRegularFile(path, size);
  if (!hash.problem.empty()) {
    problem = hash.problem;
    return info;
  }
  // Size and digest describe the same bytes even if the file changed between
  // the size query and the read.
  std::get<kSizeOfFile>(info) = hash.size;
  std::get<kSha512>(info) = std::move(hash.digest);
  return info;
}

void logProblem(const fs::path& path, const std::string& problem, bool keptIdentity = false) {
  logOut() << "makeFileInfo: " << pathToUtf8(path) << ": " << problem
           << (keptIdentity ? "; stored with the size and digest it had when last read" : "; stored without its digest");
}

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

FileIdentity identityOf(const FileInfo& info) { return {std::get<kSizeOfFile>(info), std::get<kSha512>(info)}; }

FileInfo makeFileInfo(std::filesystem::path imagePath) {
  std::string problem;
  FileInfo info = computeFileInfo(imagePath, problem);
  if (!problem.empty()) logProblem(imagePath, problem);
  return info;
}

std::vector<FileInfo> makeFileInfos(const std::vector<std::filesystem::path>& paths, int threads,
                                    const std::vector<const FileIdentity*>& known) {
  std::vector<FileInfo> infos(paths.size());
  std::vector<std::string> problems(paths.size());
  parallelFor(paths.size(), threads,
              [&](std::size_t i) { infos[i] = computeFileInfo(paths[i], problems[i]); });
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (problems[i].empty()) continue;
    const FileIdentity* had = i < known.size() ? known[i] : nullptr;
    const bool keep = had != nullptr && had->known();
    if (keep) {
      std::get<kSizeOfFile>(infos[i]) = had->sizeOfFile;
      std::get<kSha512>(infos[i]) = had->sha512;
    }
    logProblem(paths[i], problems[i], keep);
  }
  return infos;
}

std::vector<unsigned char> sha512OfFile(std::filesystem::path path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return {};
  const std::uintmax_t size = fs::file_size(path, ec);
  return hashRegularFile(path, ec ? 0 : size).digest;
}

std::vector<unsigned char> sha512OfData(const std::vector<unsigned char>& data) {
  std::vector<unsigned char> digest(kDigestSize);
  SHA512(data.data(), data.size(), digest.data());
  return digest;
}

std::string toHexString(const std::vector<unsigned char>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

bool isReadablePicture(const std::filesystem::path& path) {
  // Its header, read in bounded steps as the decoder OpenCV would pick reads
  // it, and never waiting: OpenCV's own header reading can read a huge file
  // through, or wait on one that streams.
  const PictureHeader::InputSize size = PictureHeader::readInputSize(path);
  return size.known && size.decodable;
}

bool isSameFile(const std::filesystem::path& candidate, std::uint64_t sizeOfFile,
                const std::vector<unsigned char>& sha512) {
  if (sha512.size() != kDigestSize) return false;
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec) || ec) return false;
  const std::uintmax_t size = fs::file_size(candidate, ec);
  if (ec || size != sizeOfFile) return false;
  const HashResult hash = hashRegularFile(candidate, size, sizeOfFile);
  return hash.problem.empty() && hash.digest == sha512;
}

void parallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& fn) {
  const std::size_t workers = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1)));
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex errorMutex;
  std::exception_ptr firstError;
  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        fn(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!firstError) firstError = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  try {
    for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones that started and this one share the work.
  }
  work();
  for (auto& t : pool) t.join();
  if (firstError) std::rethrow_exception(firstError);
}

namespace BF {

std::filesystem::path locateFile(const std::filesystem::path& creationPath, const FileInfo& info,
                                 const std::filesystem::path& baseDirectory, std::string* passedOver) {
  const std::string& name = std::get<kFileName>(info);
  const std::uint64_t size = std::get<kSizeOfFile>(info);
  const std::vector<unsigned char>& digest = std::get<kSha512>(info);
  if (passedOver != nullptr) passedOver->clear();
  if (matchesByPathAlone(info)) {
    // Never hashed: nothing else could tell this image from another file of
    // its name. Only a picture is taken, so a project from anyone cannot
    // attach marks to (and have an export copy) any other file of the user.
    if (creationPath.empty()) return {};
    if (isReadablePicture(creationPath)) return creationPath;
    std::error_code ec;
    if (passedOver != nullptr && fs::is_regular_file(creationPath, ec) && !ec)
      *passedOver = notAPictureLine(creationPath);
    return {};
  }
  if (digest.size() != kDigestSize) return {};

  // The stored name is used as one file-name component only, so a damaged or
  // foreign file cannot point the search outside the base directory. An empty
  // base directory is the working directory.
  if (isPlainFileName(name)) {
    const fs::path first = baseDirectory / fs::path(name);
    if (isSameFile(first, size, digest)) return first;
    const fs::path inputImages = baseDirectory / "InputImages";
    std::error_code ec;
    if (fs::exists(inputImages, ec) && !ec) {
      const fs::path second = fs::absolute(inputImages / fs::path(name), ec);
      if (!ec && isSameFile(second, size, digest)) return second;
    }
  }
  if (!creationPath.empty() && isSameFile(creationPath, size, digest)) return creationPath;
  return {};
}

std::string fileNotFoundLine(const FileInfo& info) {
  std::string line = "file not found: " + displayUtf8(std::get<kFileName>(info));
  const auto& digest = std::get<kSha512>(info);
  if (!digest.empty()) line += ", sha512: " + toHexString(digest);
  return line;
}

bool matchesByPathAlone(const FileInfo& info) { return std::get<kSha512>(info).empty(); }

std::string matchedByPathLine(const std::filesystem::path& creationPath) {
  return "matched by its saved path alone (stored without a digest): " + pathToUtf8(creationPath);
}

std::string notAPictureLine(const std::filesystem::path& creationPath) {
  return "not taken by its saved path alone (stored without a digest), not a picture this program can read: " +
         pathToUtf8(creationPath);
}

std::filesystem::path fileInfoToPath(std::filesystem::path creationPath, FileInfo info,
                                     std::filesystem::path baseDirectory) {
  std::string passedOver;
  fs::path found = locateFile(creationPath, info, baseDirectory, &passedOver);
  if (!passedOver.empty()) logOut() << passedOver;
  if (found.empty())
    logOut() << fileNotFoundLine(info);
  else if (matchesByPathAlone(info))
    logOut() << matchedByPathLine(creationPath);
  return found;
}

}  // namespace BF
