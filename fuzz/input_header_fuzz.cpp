// Any bytes in a file given to the picture-header reader end in a clean
// answer: no crash, leak, undefined behaviour or hang, and the header is read
// within its bounds (1 MiB in 1024 reads). What the answer says holds
// together as input_header.h states it, and a file taken as a picture has a
// header the reader knows.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/file_info.h"
#include "model/input_header.h"
#include "model/log.h"

namespace fs = std::filesystem;

namespace {

using U64 = std::uint64_t;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// One file, rewritten for every input, in a directory of this process: on a
// tmpfs where there is one, so the runs do not wait on a disk.
const fs::path& inputFile() {
  static const fs::path file = [] {
    std::error_code ec;
    const fs::path root = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = root / ("velmora-fuzz-header-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir / "input";
  }();
  return file;
}

// What this process has read so far, as the kernel counts it, less the read
// of the count itself (one call of its own length).
struct Reads {
  bool known = false;
  U64 bytes = 0, calls = 0, own = 0;
};

Reads readsSoFar() {
  Reads r;
  char text[1024];
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return r;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return r;
  text[n] = '\0';
  const char* bytes = std::strstr(text, "rchar: ");
  const char* calls = std::strstr(text, "syscr: ");
  if (!bytes || !calls) return r;
  r.known = true;
  r.bytes = std::strtoull(bytes + 7, nullptr, 10);
  r.calls = std::strtoull(calls + 7, nullptr, 10);
  r.own = static_cast<U64>(n);
  return r;
}

constexpr U64 kMaxReadBytes = U64{1} << 20;
constexpr U64 kMaxReads = 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Log::setSink([](LogStream, std::string_view) {});
  inputFile();
  // Registered after the path was made, so it runs before the path is gone.
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(inputFile().parent_path(), ignored);
  });
  if (!readsSoFar().known) std::fputs("no /proc/self/io: the read bounds are not checked\n", stderr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& file = inputFile();
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const Reads before = readsSoFar();
  const PictureHeader::InputSize s = PictureHeader::readInputSize(file);
  const Reads after = readsSoFar();
  if (before.known && after.known) {
    check(after.bytes - before.bytes - before.own <= kMaxReadBytes, "the header took more than 1 MiB");
    // A read that meets the end of the file takes a second call to see it.
    check(after.calls - before.calls - 1 <= 2 * kMaxReads, "the header took more than 1024 reads");
  }

  if (s.known) check(s.fileBytes == size, "the file's size is not its size");
  if (s.known && s.decodable) {
    check(s.width > 0 && s.height > 0, "a known picture without pixels");
    const U64 w = static_cast<U64>(s.width), h = static_cast<U64>(s.height);
    check(w <= (U64{1} << 20) && h <= (U64{1} << 20) && w * h <= (U64{1} << 30),
          "a picture beyond what OpenCV reads taken as decodable");
    check(s.pictureBytes() == w * h * 3, "the picture is not 3 bytes a pixel");
    U64 sum = 0;
    check(!__builtin_add_overflow(s.fileBytes, s.pictureBytes(), &sum) &&
              !__builtin_add_overflow(sum, s.workBytes, &sum) && s.decodeBytes() == sum,
          "decoding takes other than the file, the picture and the work");
  }
  check(s.known || !isReadablePicture(file), "a picture whose header the reader does not know");
  return 0;
}
