// The picture check of an image stored without a digest (isReadablePicture,
// run on the GUI thread while a project loads) on large sparse files against
// the same check on a small file that begins the same way (the baseline):
//   a file of 10 GiB that begins as a JPEG with a comment segment (no picture),
//   a JPEG with a comment segment and 10 GiB after its header,
//   a PNG with 8 GiB of text chunks before its pixels.
// Only the header may be read, so each ratio large / small stays near 1
// (target <= 3); reading such a file through takes most of a minute. After a
// comment, libjpeg reads on for the next marker however far it is, and the
// check with it up to its bound of 1 MiB: the small file of that pair is
// 2 MiB, past the bound. The
// large files are sparse (their holes take no disk) and removed at the end.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include "bench_util.h"
#include "model/file_info.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 200;
constexpr double kTarget = 3;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Bytes at offsets, holes between them, the file `size` bytes long when larger.
void writeSparse(const fs::path& p, const std::vector<std::pair<std::uint64_t, std::string>>& pieces,
                 std::uint64_t size = 0) {
  {
    std::ofstream out(p, std::ios::binary);
    for (const auto& [offset, bytes] : pieces)
      out.seekp(static_cast<std::streamoff>(offset)).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (size > fs::file_size(p)) fs::resize_file(p, size);
}

std::string encoded(const char* ext) {
  cv::Mat img(480, 640, CV_8UC3);
  cv::randu(img, 0, 256);
  std::vector<uchar> bytes;
  cv::imencode(ext, img, bytes);
  return std::string(bytes.begin(), bytes.end());
}

struct Pair {
  const char* what;
  fs::path small, large;
  bool picture;
};

}  // namespace

int main() {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / fmt::format("velmora-bench-picture-check-{}", rd());
  fs::create_directories(dir);

  const std::string jpeg = encoded(".jpg"), png = encoded(".png");
  const std::string comment = std::string("\xFF\xFE\x00\x10", 4) + std::string(14, 'c');
  const std::string jpegWithComment = jpeg.substr(0, 2) + comment + jpeg.substr(2);
  // A text chunk's head: the largest length a chunk may have.
  const std::string longestText = std::string("\x7F\xFF\xFF\xFF", 4) + "tEXt";
  const std::uint64_t afterText = 12 + 0x7FFFFFFFull;
  std::vector<std::pair<std::uint64_t, std::string>> textFirst = {{0, png.substr(0, 33)}};
  for (int i = 0; i < 4; ++i) textFirst.emplace_back(33 + i * afterText, longestText);
  textFirst.emplace_back(33 + 4 * afterText, png.substr(33));
  std::string smallText = std::string("\0\0\0\x02tEXtk\0", 10);
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&smallText[4]), 6));
  for (int shift = 24; shift >= 0; shift -= 8) smallText += static_cast<char>(crc >> shift);

  const Pair pairs[] = {
      {"begins as a JPEG with a comment", dir / "comment-small.jpg", dir / "comment-large.jpg", false},
      {"a JPEG with a comment", dir / "jpeg-small.jpg", dir / "jpeg-large.jpg", true},
      {"a PNG with text before its pixels", dir / "text-small.png", dir / "text-large.png", true},
  };
  writeSparse(pairs[0].small, {{0, jpeg.substr(0, 2) + comment}}, 2 << 20);
  writeSparse(pairs[0].large, {{0, jpeg.substr(0, 2) + comment}}, 10 * kGiB);
  writeSparse(pairs[1].small, {{0, jpegWithComment}});
  writeSparse(pairs[1].large, {{0, jpegWithComment}}, 10 * kGiB);
  writeSparse(pairs[2].small, {{0, png.substr(0, 33) + smallText + png.substr(33)}});
  writeSparse(pairs[2].large, textFirst);

  int exitCode = 0;
  fmt::print("Picture check, a small file against a large sparse one that begins the same way (median of {}):\n",
             kRounds);
  for (const Pair& p : pairs) {
    std::vector<double> small, large;
    bool answers = true;
    const auto timed = [&](const fs::path& path, std::vector<double>& times) {
      const auto t0 = Clock::now();
      answers = answers && isReadablePicture(path) == p.picture;
      times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    };
    for (int round = 0; round < kRounds; ++round) {
      timed(p.small, small);
      timed(p.large, large);
    }
    const double tSmall = median(small), tLarge = median(large), ratio = tLarge / tSmall;
    fmt::print("  {:<34} small {:6.1f} us ({:>7} bytes)  large {:6.1f} us ({:.1f} GiB)  ratio {:.2f} (target <= {}) {}{}\n",
               p.what, tSmall, fs::file_size(p.small), tLarge, static_cast<double>(fs::file_size(p.large)) / kGiB,
               ratio, kTarget, ratio <= kTarget ? "ok" : "MISSED", answers ? "" : ", WRONG ANSWER");
    if (ratio > kTarget || !answers) exitCode = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return exitCode;
}
