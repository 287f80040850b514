// Memory of one input decode against what the export plans for it: for each
// format OpenCV writes here, at 2000x1500 and 6000x4000, the peak of
// ExporterTask::decodeImage (the file read whole, then cv::imdecode in
// colour, as the export decodes) against readInputSize(file).decodeBytes().
// The plan must be the larger, but for the small buffers the export leaves
// to its reserve (at most 1 MiB and 16 rows of 16 bytes a pixel): the program
// ends with 1 where it is not (2 where a decode could not be measured).
//
// Each decode runs in a forked child of its own, after a decode of a small
// file of the same format there, so that code pages and one-time tables are
// in place. Two peaks, each less what the child held just before the decode
// (its baseline, printed):
//   heap: the most bytes live at once through malloc and its kin, counted by
//     this program's own malloc (it forwards to glibc's). Every buffer counts,
//     touched or not, however briefly it lived.
//   resident: VmHWM, reset through /proc/self/clear_refs just before, with
//     large blocks mmapped of their own (M_MMAP_THRESHOLD) so that none of
//     them lands in memory the child held already. It also sees memory taken
//     around malloc (thread stacks, mappings).
// The larger of the two is the peak. OpenEXR is read as this OpenCV reads it
// by default (its OpenEXR is the system's, which it does not switch off).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include "export/exporter_task.h"
#include "model/input_header.h"
#include "model/log.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DECODE_MEMORY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DECODE_MEMORY_SANITIZED 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

std::atomic<std::int64_t> liveBytes{0}, peakBytes{0};

}  // namespace

// A sanitizer brings an allocator of its own; the count is then not made.
#ifndef DECODE_MEMORY_SANITIZED
extern "C" {
void* __libc_malloc(std::size_t) noexcept;
void* __libc_calloc(std::size_t, std::size_t) noexcept;
void* __libc_realloc(void*, std::size_t) noexcept;
void* __libc_memalign(std::size_t, std::size_t) noexcept;
void* __libc_valloc(std::size_t) noexcept;
void* __libc_pvalloc(std::size_t) noexcept;
void __libc_free(void*) noexcept;
}

namespace {

std::int64_t blockBytes(void* p) { return static_cast<std::int64_t>(malloc_usable_size(p)); }

void* counted(void* p) {
  if (p == nullptr) return p;
  const std::int64_t n = blockBytes(p), now = liveBytes.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

}  // namespace

// glibc's own calls come here too (its documented way to replace malloc).
extern "C" {
void* malloc(std::size_t n) noexcept { return counted(__libc_malloc(n)); }
void* calloc(std::size_t n, std::size_t size) noexcept { return counted(__libc_calloc(n, size)); }
void free(void* p) noexcept {
  if (p != nullptr) liveBytes.fetch_sub(blockBytes(p), std::memory_order_relaxed);
  __libc_free(p);
}
void* realloc(void* p, std::size_t n) noexcept {
  const std::int64_t before = p != nullptr ? blockBytes(p) : 0;
  void* q = __libc_realloc(p, n);
  if (q == nullptr && n != 0) return nullptr;  // failed: p is as it was
  // A block that moved was copied while both were held.
  if (q != p) counted(q);
  liveBytes.fetch_sub(before, std::memory_order_relaxed);
  if (q == p) counted(q);
  return q;
}
void* reallocarray(void* p, std::size_t n, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(n, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, bytes);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept { return counted(__libc_memalign(alignment, n)); }
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept { return memalign(alignment, n); }
int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
  if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(std::size_t n) noexcept { return counted(__libc_valloc(n)); }
void* pvalloc(std::size_t n) noexcept { return counted(__libc_pvalloc(n)); }
}
#endif

namespace {

struct Size {
  int width, height;
};
// The first only warms each child up.
constexpr Size kWarmUp{128, 96};
constexpr Size kSizes[] = {{2000, 1500}, {6000, 4000}};

// A TIFF structure holding one orientation, 6: a quarter turn clockwise.
const std::vector<uchar> kQuarterTurn = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                                         3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};

void putBE(std::vector<uchar>& v, std::uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<uchar>(x >> shift));
}
void putLE(std::vector<uchar>& v, std::uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uchar>(x >> (8 * i)));
}

std::vector<uchar> encoded(const char* ext, const cv::Mat& m, const std::vector<int>& params = {}) {
  std::vector<uchar> out;
  if (!cv::imencode(ext, m, out, params)) out.clear();
  return out;
}

cv::Mat gray(const cv::Mat& bgr) {
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  return g;
}

// With an alpha channel that is not opaque everywhere.
cv::Mat translucent(const cv::Mat& bgr) {
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  for (int y = 0; y < bgra.rows; y += 2) bgra.at<cv::Vec4b>(y, 0)[3] = 128;
  return bgra;
}

cv::Mat floats(const cv::Mat& bgr) {
  cv::Mat f;
  bgr.convertTo(f, CV_32F, 1.0 / 255);
  return f;
}

// The EXIF segment after the JFIF one.
std::vector<uchar> jpegTurned(const cv::Mat& bgr, const std::vector<int>& params = {}) {
  std::vector<uchar> jpg = encoded(".jpg", bgr, params);
  if (jpg.size() < 6) return {};
  const std::size_t at = 4 + (std::size_t{jpg[4]} << 8 | jpg[5]);
  std::vector<uchar> segment = {0xFF, 0xE1};
  const std::size_t length = 2 + 6 + kQuarterTurn.size();
  segment.push_back(static_cast<uchar>(length >> 8));
  segment.push_back(static_cast<uchar>(length));
  segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
  segment.insert(segment.end(), kQuarterTurn.begin(), kQuarterTurn.end());
  jpg.insert(jpg.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  return jpg;
}

// The eXIf chunk after the header chunk, or after the pixels (before IEND).
std::vector<uchar> pngTurned(const cv::Mat& bgr, bool afterThePixels = false) {
  std::vector<uchar> png = encoded(".png", bgr);
  if (png.size() < 45) return {};
  std::vector<uchar> chunk;
  putBE(chunk, static_cast<std::uint32_t>(kQuarterTurn.size()));
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), kQuarterTurn.begin(), kQuarterTurn.end());
  putBE(chunk, static_cast<std::uint32_t>(crc32(0, &chunk[4], static_cast<uInt>(chunk.size() - 4))));
  const std::size_t at = afterThePixels ? png.size() - 12 : 33;
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  return png;
}

// An uncompressed 8-bit RGB TIFF in one strip (tile 0), or in square tiles,
// with an orientation where it is not 1.
std::vector<uchar> tiffFile(const cv::Mat& bgr, std::uint32_t tile, std::uint32_t orientation = 1) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  const auto w = static_cast<std::uint32_t>(rgb.cols), h = static_cast<std::uint32_t>(rgb.rows);
  const std::uint32_t tw = tile != 0 ? tile : w, th = tile != 0 ? tile : h;
  const std::uint32_t across = (w + tw - 1) / tw, down = (h + th - 1) / th, pieceBytes = tw * th * 3;
  const std::uint32_t entries = (tile != 0 ? 11 : 10) + (orientation != 1 ? 1 : 0);
  const std::uint32_t bits = 8 + 2 + 12 * entries + 4, offsets = bits + 8;
  const std::uint32_t counts = offsets + (tile != 0 ? 4 * across * down : 0);
  const std::uint32_t data = counts + (tile != 0 ? 4 * across * down : 0);
  std::vector<uchar> out = {'I', 'I', 42, 0};
  putLE(out, 8, 4);
  putLE(out, entries, 2);
  const auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
    putLE(out, tag, 2);
    putLE(out, type, 2);
    putLE(out, count, 4);
    putLE(out, value, 4);  // a single SHORT sits in the first two bytes
  };
  enum : std::uint32_t { kShort = 3, kLong = 4 };
  entry(256, kLong, 1, w);
  entry(257, kLong, 1, h);
  entry(258, kShort, 3, bits);
  entry(259, kShort, 1, 1);  // no compression
  entry(262, kShort, 1, 2);  // RGB
  if (tile == 0) entry(273, kLong, 1, data);
  if (orientation != 1) entry(274, kShort, 1, orientation);
  entry(277, kShort, 1, 3);
  if (tile == 0) {
    entry(278, kLong, 1, h);
    entry(279, kLong, 1, pieceBytes);
  }
  entry(284, kShort, 1, 1);  // samples interleaved
  if (tile != 0) {
    entry(322, kLong, 1, tw);
    entry(323, kLong, 1, th);
    // One value sits in the entry itself.
    const bool one = across * down == 1;
    entry(324, kLong, across * down, one ? data : offsets);
    entry(325, kLong, across * down, one ? pieceBytes : counts);
  }
  putLE(out, 0, 4);
  for (int i = 0; i < 4; ++i) putLE(out, i < 3 ? 8 : 0, 2);
  if (tile != 0) {
    for (std::uint32_t i = 0; i < across * down; ++i) putLE(out, data + i * pieceBytes, 4);
    for (std::uint32_t i = 0; i < across * down; ++i) putLE(out, pieceBytes, 4);
  }
  for (std::uint32_t ty = 0; ty < down; ++ty)
    for (std::uint32_t tx = 0; tx < across; ++tx)
      for (std::uint32_t row = 0; row < th; ++row) {
        const std::uint32_t y = ty * th + row, x = tx * tw, inside = y < h ? std::min(tw, w - x) : 0;
        const uchar* src = y < h ? rgb.ptr<uchar>(static_cast<int>(y)) + 3 * x : nullptr;
        if (inside > 0) out.insert(out.end(), src, src + 3 * inside);
        out.insert(out.end(), 3 * (tw - inside), 0);
      }
  return out;
}

struct Format {
  const char* name;
  const char* ext;
  std::function<std::vector<uchar>(const cv::Mat&)> encode;
};

const std::vector<Format>& formats() {
  static const std::vector<Format> all = {
      {"PNG", ".png", [](const cv::Mat& m) { return encoded(".png", m); }},
      {"JPEG", ".jpg", [](const cv::Mat& m) { return encoded(".jpg", m, {cv::IMWRITE_JPEG_QUALITY, 92}); }},
      {"JPEG progressive", ".jpg",
       [](const cv::Mat& m) { return encoded(".jpg", m, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}); }},
      {"JPEG, EXIF turn", ".jpg", [](const cv::Mat& m) { return jpegTurned(m); }},
      {"JPEG progressive, turn", ".jpg",
       [](const cv::Mat& m) { return jpegTurned(m, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}); }},
      {"PNG, eXIf turn", ".png", [](const cv::Mat& m) { return pngTurned(m); }},
      {"PNG, eXIf after pixels", ".png", [](const cv::Mat& m) { return pngTurned(m, true); }},
      {"BMP", ".bmp", [](const cv::Mat& m) { return encoded(".bmp", m); }},
      {"PPM", ".ppm", [](const cv::Mat& m) { return encoded(".ppm", m); }},
      {"PGM", ".pgm", [](const cv::Mat& m) { return encoded(".pgm", gray(m)); }},
      {"PBM", ".pbm", [](const cv::Mat& m) { return encoded(".pbm", gray(m)); }},
      {"PAM", ".pam", [](const cv::Mat& m) { return encoded(".pam", m); }},
      {"Sun raster", ".ras", [](const cv::Mat& m) { return encoded(".ras", m); }},
      {"TIFF", ".tif", [](const cv::Mat& m) { return encoded(".tif", m); }},
      {"TIFF, one strip", ".tif", [](const cv::Mat& m) { return tiffFile(m, 0); }},
      {"TIFF, tiled", ".tif", [](const cv::Mat& m) { return tiffFile(m, 256); }},
      {"TIFF, turned", ".tif", [](const cv::Mat& m) { return tiffFile(m, 0, 6); }},
      {"TIFF tiled, turned", ".tif", [](const cv::Mat& m) { return tiffFile(m, 256, 8); }},
      {"WebP lossy", ".webp", [](const cv::Mat& m) { return encoded(".webp", m, {cv::IMWRITE_WEBP_QUALITY, 90}); }},
      {"WebP lossless", ".webp",
       [](const cv::Mat& m) { return encoded(".webp", m, {cv::IMWRITE_WEBP_QUALITY, 101}); }},
      {"WebP lossy, alpha", ".webp",
       [](const cv::Mat& m) { return encoded(".webp", translucent(m), {cv::IMWRITE_WEBP_QUALITY, 90}); }},
      {"WebP lossless, alpha", ".webp",
       [](const cv::Mat& m) { return encoded(".webp", translucent(m), {cv::IMWRITE_WEBP_QUALITY, 101}); }},
      {"JPEG 2000", ".jp2", [](const cv::Mat& m) { return encoded(".jp2", m); }},
      {"JPEG 2000, alpha", ".jp2", [](const cv::Mat& m) { return encoded(".jp2", translucent(m)); }},
      {"Radiance HDR", ".hdr", [](const cv::Mat& m) { return encoded(".hdr", floats(m)); }},
      {"PFM", ".pfm", [](const cv::Mat& m) { return encoded(".pfm", floats(m)); }},
      {"PFM grey", ".pfm", [](const cv::Mat& m) { return encoded(".pfm", floats(gray(m))); }},
      {"OpenEXR", ".exr", [](const cv::Mat& m) { return encoded(".exr", floats(m)); }},
  };
  return all;
}

fs::path fileOf(const fs::path& dir, std::size_t format, Size size) {
  return dir / fmt::format("{:02}-{}x{}{}", format, size.width, size.height, formats()[format].ext);
}

// Photo-like: smooth colour fields with mild noise, so the compressed sizes
// are those of pictures, not of noise.
cv::Mat photo(Size size) {
  cv::Mat coarse(12, 16, CV_8UC3), img, noise(size.height, size.width, CV_8UC3);
  cv::RNG rng(2024);
  rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
  cv::resize(coarse, img, cv::Size(size.width, size.height), 0, 0, cv::INTER_CUBIC);
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  return img + noise;
}

int writeFiles(const fs::path& dir, Size size) {
  const cv::Mat img = photo(size);
  for (std::size_t i = 0; i < formats().size(); ++i) {
    const std::vector<uchar> bytes = formats()[i].encode(img);
    if (bytes.empty()) continue;
    std::ofstream(fileOf(dir, i, size), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}

std::int64_t statusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word)
    if (word == key) {
      std::int64_t kib = 0;
      in >> kib;
      return kib * 1024;
    }
  return -1;
}

// In the child: the decode's peaks, logged on one line.
int measure(const fs::path& file, const fs::path& warmUp) {
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  bool outOfMemory = false;
  if (ExporterTask::decodeImage(warmUp, &outOfMemory).empty()) return 2;
  // "5" sets the resident peak to what is resident now.
  const bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
  const std::int64_t residentBefore = statusBytes("VmRSS:"), heapBefore = liveBytes.load();
  peakBytes.store(heapBefore);
  const cv::Mat img = ExporterTask::decodeImage(file, &outOfMemory);
  const std::int64_t heap = peakBytes.load() - heapBefore, resident = statusBytes("VmHWM:") - residentBefore;
  if (img.empty() || !reset) return 3;
  logOut() << fmt::format("measured {} {} {} {}", heap, resident, heapBefore, residentBefore);
  return 0;
}

// What the export leaves to its reserve (export/export_memory.h) rather
// than to the plan: a decoder's tables and buffers of a few rows. A peak
// beyond the plan by more is a buffer the plan misses.
std::int64_t smallBuffers(Size size) { return (std::int64_t{1} << 20) + std::int64_t{16} * size.width * 16; }

std::string mib(double bytes) { return fmt::format("{:.1f}", bytes / (1 << 20)); }

}  // namespace

int main() {
#ifdef DECODE_MEMORY_SANITIZED
  std::puts("decode memory: not measured under a sanitizer (it replaces malloc)");
  return 0;
#else
  const TempDir dir;
  // Written in children too: the OpenCV of the measuring children then
  // starts as fresh as the export's.
  for (const Size size : {kWarmUp, kSizes[0], kSizes[1]})
    if (!runInChild([&] { return writeFiles(dir.path(), size); }).exited) {
      std::puts("decode memory: the files could not be written");
      return 2;
    }

  std::puts("Decode memory: the export's plan (file + picture + decoder work) against the decode's peak");
  std::puts("(MiB; peaks less the child's baseline just before the decode, given as heap / resident;");
  std::puts(" a peak over the plan by at most the small buffers left to the export's reserve is \"OK, reserve\")");
  const std::string head = fmt::format("{:<24} {:>9} {:>7} {:>8} {:>8} {:>8} {:>10}  {:<11}  {}", "format",
                                       "size", "file", "plan", "heap", "resident", "plan/peak", "baseline", "verdict");
  std::puts(head.c_str());
  int result = 0;
  for (const Size size : kSizes)
    for (std::size_t i = 0; i < formats().size(); ++i) {
      const fs::path file = fileOf(dir.path(), i, size), warmUp = fileOf(dir.path(), i, kWarmUp);
      const std::string what =
          fmt::format("{:<24} {:>9}", formats()[i].name, fmt::format("{}x{}", size.width, size.height));
      std::error_code ec;
      if (!fs::exists(file, ec) || !fs::exists(warmUp, ec)) {
        fmt::print("{} not written by this OpenCV\n", what);
        continue;
      }
      const PictureHeader::InputSize input = PictureHeader::readInputSize(file);
      const std::uint64_t plan = input.known ? input.decodeBytes() : 0;
      const ChildOutcome child = runInChild([&] { return measure(file, warmUp); });
      std::int64_t heap = 0, resident = 0, heapBefore = 0, residentBefore = 0;
      bool measured = false;
      const char* pattern = "measured %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64;
      for (const std::string& line : child.log)
        if (std::sscanf(line.c_str(), pattern, &heap, &resident, &heapBefore, &residentBefore) == 4)
          measured = child.exited;
      if (!measured) {
        fmt::print("{} not measured (the decode failed)\n", what);
        for (const std::string& line : child.log) fmt::print("    {}\n", line);
        result = std::max(result, 2);
        continue;
      }
      const std::int64_t peak = std::max(heap, resident), over = peak - static_cast<std::int64_t>(plan);
      std::string verdict = "OK";
      if (over > smallBuffers(size)) {
        verdict = "TOO SMALL";
        result = 1;
      } else if (over > 0) {
        verdict = fmt::format("OK, reserve: {} KiB over", (over + 1023) / 1024);
      }
      fmt::print("{} {:>7} {:>8} {:>8} {:>8} {:>10.3f}  {} / {}  {}\n", what,
                 mib(static_cast<double>(fs::file_size(file))), mib(static_cast<double>(plan)),
                 mib(static_cast<double>(heap)), mib(static_cast<double>(resident)),
                 static_cast<double>(plan) / static_cast<double>(std::max<std::int64_t>(peak, 1)),
                 mib(static_cast<double>(heapBefore)), mib(static_cast<double>(residentBefore)), verdict);
      std::fflush(stdout);
    }
  return result;
#endif
}
