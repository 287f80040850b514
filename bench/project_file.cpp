// Project-file speed.
//  (a) save and load of a 10,000-image x 100-mark project through memory
//      streams, in marks per second; first with images that do not exist
//      (nothing to hash, every image dropped at load), then with the images
//      present as empty files (hashed at save, found again at load).
//  (b) digests of >= 512 MB of image-like files: makeFileInfos against a plain
//      loop that reads each file whole and calls OpenSSL's one-shot SHA512.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <openssl/sha.h>
#include <unistd.h>

#include "model/binary_format.h"
#include "model/file_info.h"
#include "model/log.h"
#include "model/settings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time since from, in seconds, on the monotonic steady clock so that a change to the system
// clock cannot skew a run.
double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The timed code logs a line per missing image; the figures are printed with
// the console sink back in place.
struct QuietLog {
  QuietLog() { Log::setSink([](LogStream, std::string_view) {}); }
  ~QuietLog() { Log::setSink({}); }
};

constexpr int kImages = 10000;
// Matches makeProject: 60 selections plus 10 each of ratios, vectors, points and polygons gives 60
// + 40 = 100 marks per image.
constexpr int kMarksPerImage = 100;

Document makeProject(const fs::path& dir) {
  Document doc;
  // Image i gets label set i % 3, so image 4 gets {"pies", "kot"}; the third set holds multi-byte
  // UTF-8 text.
  const std::vector<std::string> labelSets[] = {{"kot"}, {"pies", "kot"}, {"nied\xC5\xBAwied\xC5\xBA"}};
  for (int i = 0; i < kImages; ++i) {
    ImageAnnotations marks;
    const auto& labels = labelSets[i % 3];
    for (int k = 0; k < 60; ++k)
      std::get<kSelections>(marks).push_back(Selection{{float(k), float(i)}, {32, 24}, labels});
    for (int k = 0; k < 10; ++k) {
      std::get<kRatios>(marks).push_back(
          RatioSelection{{Segment{{0, 0}, {float(k), 1}}, Segment{{2, 2}, {3, float(k)}}}, labels});
      std::get<kVectors>(marks).push_back(VectorSelection{Segment{{float(k), 0}, {5, 5}}, labels});
      std::get<kPoints>(marks).push_back(PointSelection{{float(k), 7}, labels});
      std::get<kPolygons>(marks).push_back(
          PolygonSelection{{{0, 0}, {10, 0}, {10, float(k)}, {5, 12}, {0, 10}, {1, 1}}, labels});
    }
    // Zero-padded five-digit names, img00000.png to img09999.png, give 10,000 distinct keys, so no
    // emplace is skipped.
    std::get<0>(doc).emplace(dir / fmt::format("img{:05}.png", i), std::move(marks));
  }
  return doc;
}

// Fastest save and load over the runs, the size of the saved stream, and how many images the last
// load kept.
struct SaveLoad {
  double save = 0;
  double load = 0;
  std::size_t bytes = 0;
  std::size_t loadedImages = 0;
};

SaveLoad bestOf(int runs, const Document& doc, const fs::path& base) {
  // Times start at 1e30 so the first run's figure always wins the min; a failed save or load
  // returns an all-zero result instead.
  SaveLoad best{1e30, 1e30, 0, 0};
  for (int r = 0; r < runs; ++r) {
    // Made inside the loop so logging is silenced only while timing and is back before
    // reportSaveLoad prints.
    QuietLog quiet;
    std::stringstream stream;
    auto t0 = Clock::now();
    if (!BinaryFormat::saveToStream(stream, doc)) return {};
    best.save = std::min(best.save, seconds(t0));
    // The stream starts empty, so the put position after saving is the number of bytes written;
    // the load then reads from the start of the same stream.
    best.bytes = static_cast<std::size_t>(stream.tellp());

    // A fresh Document each run, so loadedImages counts only what this load kept.
    Document loaded;
    t0 = Clock::now();
    if (!BinaryFormat::loadFromStream(stream, loaded, base)) return {};
    best.load = std::min(best.load, seconds(t0));
    best.loadedImages = std::get<0>(loaded).size();
  }
  return best;
}

void reportSaveLoad(const char* title, const SaveLoad& r) {
  // 10,000 x 100 = 1,000,000 marks; a save of 0.25 s reports 4.00 million marks/s.
  const double marks = double(kImages) * kMarksPerImage;
  logOut() << title;
  logOut() << fmt::format("  file {:.1f} MB, {} of {} images loaded", r.bytes / 1e6, r.loadedImages, kImages);
  logOut() << fmt::format("  save: {:.3f} s, {:.2f} million marks/s (target >= 2)", r.save, marks / r.save / 1e6);
  logOut() << fmt::format("  load: {:.3f} s, {:.2f} million marks/s (target >= 2)", r.load, marks / r.load / 1e6);
}

// Incompressible content, like encoded images.
void writeRandomFile(const fs::path& p, std::size_t size, std::uint64_t seed) {
  // Rounds up to whole 64-bit words: a size of 1,572,865 bytes needs 196,609 words, and the write
  // takes only size bytes of them.
  std::vector<std::uint64_t> words((size + 7) / 8);
  // Xorshift with shifts 13, 7 and 17, one step per word; the seed goes into the starting state,
  // so each file gets its own bytes.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& w : words) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    w = x;
  }
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

std::vector<std::vector<unsigned char>> plainLoop(const std::vector<fs::path>& paths) {
  std::vector<std::vector<unsigned char>> digests;
  digests.reserve(paths.size());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    // The buffer is sized from file_size and filled by a single read, so the digest covers the
    // whole file in one call.
    std::vector<unsigned char> data(static_cast<std::size_t>(fs::file_size(p)));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    std::vector<unsigned char> digest(SHA512_DIGEST_LENGTH);
    SHA512(data.data(), data.size(), digest.data());
    digests.push_back(std::move(digest));
  }
  return digests;
}

}  // namespace

int main() {
  // The process id in the name keeps simultaneous runs from sharing a directory.
  const fs::path root = fs::temp_directory_path() / fmt::format("velmora-bench-project-{}", ::getpid());
  fs::create_directories(root);
  logOut() << fmt::format("hardware threads: {}", hardwareThreads());

  // (a) without files: nothing to hash, and no image is found at load.
  {
    // root/absent is never created, so the loaded image count should come out as 0.
    const Document doc = makeProject(root / "absent");
    reportSaveLoad("(a) 10,000 images x 100 marks, images absent (empty digests, all dropped at load)",
                   bestOf(3, doc, root / "absent"));
  }
  // (a) with the images present as empty files: digests at save, found at load.
  {
    const fs::path dir = root / "present";
    fs::create_directories(dir);
    const Document doc = makeProject(dir);
    // Each temporary ofstream creates a zero-length file and closes it at the end of the
    // statement.
    for (const auto& [path, marks] : std::get<0>(doc)) std::ofstream(path, std::ios::binary);
    reportSaveLoad("(a) the same with the images present as empty files (hashed, found at load)",
                   bestOf(3, doc, dir));
    fs::remove_all(dir);
  }

  // (b) digests of image-like files.
  {
    const fs::path dir = root / "images";
    fs::create_directories(dir);
    std::vector<fs::path> paths;
    std::uint64_t total = 0;
    // 520 MiB = 545,259,520 bytes, which clears 512 MB.
    const std::uint64_t want = std::uint64_t{520} << 20;
    // Stops only once total reaches want, so the last file usually takes the total past it.
    for (int i = 0; total < want; ++i) {
      // 1.5 MiB plus a multiple of 4096 below 5 MiB; for i = 1: 1,572,864 + 32,436,224 % 5,242,880
      // = 2,551,808 bytes.
      const std::size_t size = (std::size_t{3} << 19) + (std::size_t(i) * 7919 * 4096) % (std::size_t{5} << 20);
      paths.push_back(dir / fmt::format("photo{:04}.jpg", i));
      writeRandomFile(paths.back(), size, std::uint64_t(i) + 1);
      total += size;
    }
    const double mb = total / 1e6;

    double plainBest = 1e30;
    double oursBest = 1e30;
    double serialBest = 1e30;
    bool same = true;
    for (int run = 0; run < 3; ++run) {
      auto t0 = Clock::now();
      const auto plain = plainLoop(paths);
      plainBest = std::min(plainBest, seconds(t0));

      t0 = Clock::now();
      const auto ours = makeFileInfos(paths, hardwareThreads());
      oursBest = std::min(oursBest, seconds(t0));

      t0 = Clock::now();
      // The result is dropped; only the serial time is kept.
      for (const auto& p : paths) (void)makeFileInfo(p);
      serialBest = std::min(serialBest, seconds(t0));

      // Compares the two results index by index; once any run differs, same stays false.
      for (std::size_t i = 0; i < paths.size(); ++i) same = same && std::get<kSha512>(ours[i]) == plain[i];
    }
    logOut() << fmt::format("(b) {} files, {:.1f} MB", paths.size(), mb);
    logOut() << fmt::format("  plain loop (read whole file, one-shot SHA512): {:.3f} s, {:.0f} MB/s", plainBest,
                            mb / plainBest);
    logOut() << fmt::format("  makeFileInfos ({} threads):                   {:.3f} s, {:.0f} MB/s", hardwareThreads(),
                            oursBest, mb / oursBest);
    logOut() << fmt::format("  makeFileInfo one file after another:         {:.3f} s, {:.0f} MB/s", serialBest,
                            mb / serialBest);
    // Plain time over the other time, so a value above 1 means faster than the plain loop.
    logOut() << fmt::format("  ratio makeFileInfos / plain loop: {:.2f} (target >= 0.9); one by one: {:.2f}",
                            plainBest / oursBest, plainBest / serialBest);
    logOut() << (same ? "  digests agree" : "  DIGESTS DIFFER");
    fs::remove_all(dir);
    // Removes the whole tree before returning 1, so a mismatch shows in the exit status and leaves
    // no files behind.
    if (!same) {
      fs::remove_all(root);
      return 1;
    }
  }
  fs::remove_all(root);
  return 0;
}
