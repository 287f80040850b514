// Image loads: decoding, the tile grid, pixel content, failures, the ban map
// and cancellation.
#include <gtest/gtest.h>

#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "images/array_of_mats.h"
#include "images_test_util.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The return value of the load plus a copy of what it queued. The queue keeps the items, so Loader
// still frees them.
struct LoadResult {
  bool result = false;
  std::vector<MatQueueItem> items;
};

// Owns the ban map, the queue and their mutexes, as a caller of loadImageToMatQueue would. Its
// destructor frees every item still queued.
class Loader {
 public:
  BanMap banMap;
  std::mutex banMutex;
  std::deque<MatQueueItem> queue;
  std::mutex queueMutex;

  ~Loader() {
    for (auto& item : queue) freeMatQueueItem(item);
  }

  LoadResult load(ArrayOfMats& aom, const fs::path& p, std::function<bool()> isCanceled = {}) {
    LoadResult r;
    // The fixed values 4, 9 and 17 are echoed in every queued item, which the tests check per
    // tile.
    r.result = aom.loadImageToMatQueue(p, 4, 9, 17, banMap, &banMutex, &queue, &queueMutex, std::move(isCanceled));
    r.items.assign(queue.begin(), queue.end());
    return r;
  }
};

// Expected grid for one image. A last size of 0 means that dimension divides exactly by edge.
struct GridCase {
  int w, h, edge;
  int cols, rows, lastColWidth, lastRowHeight;
};

// Width and height of tile (x, y) by the grid rule.
cv::Size tileSize(const GridCase& c, int x, int y) {
  // The last column or row uses its own size only when that size is nonzero. For example, 37 by 20
  // at edge 16 gives tile (2,1) as 5 by 4.
  const int tw = (x == c.cols - 1 && c.lastColWidth > 0) ? c.lastColWidth : c.edge;
  const int th = (y == c.rows - 1 && c.lastRowHeight > 0) ? c.lastRowHeight : c.edge;
  // A single tile is always the whole image.
  if (c.cols == 1 && c.rows == 1) return {c.w, c.h};
  return {tw, th};
}

}  // namespace

TEST(ImagesTiling, TileEdgeIsCappedAndDefaulted) {
  const std::vector<std::pair<int, int>> cases = {{16384, 4096}, {8192, 4096}, {4097, 4096}, {4096, 4096},
                                                  {2048, 2048},  {1024, 1024}, {0, 1024},    {300, 300}};
  // The edge is capped at 4096, and 0 falls back to 1024. Smaller values such as 300 are kept as
  // given.
  for (const auto& [in, out] : cases) EXPECT_EQ(ArrayOfMats(in).getMaxTextureSize(), out) << in;
}

TEST(ImagesTiling, CutsTheGridInRowOrderWithExactPixels) {
  // 1025 by 1024 gives a last row height of 0, while 4097 by 1 gives 1. In the tiled branch the
  // height is taken modulo the edge even when it is below the edge.
  const std::vector<GridCase> cases = {
      {1000, 700, 1024, 1, 1, 1000, 700},  {1024, 1024, 1024, 1, 1, 1024, 1024}, {1, 1, 1024, 1, 1, 1, 1},
      {1025, 1024, 1024, 2, 1, 1, 0},      {2048, 2048, 1024, 2, 2, 0, 0},       {2500, 1000, 1024, 3, 1, 452, 1000},
      {3000, 2500, 1024, 3, 3, 952, 452},  {500, 3000, 1024, 1, 3, 500, 952},    {1024, 3000, 1024, 1, 3, 0, 952},
      {4097, 1, 4096, 2, 1, 1, 1},         {6000, 300, 4096, 2, 1, 1904, 300},   {37, 20, 16, 3, 2, 5, 4}};
  TempDir tmp;
  for (const GridCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " edge " << c.edge);
    const cv::Mat source = gradientImage(c.w, c.h);
    const fs::path file = tmp.path() / "img.bmp";
    // BMP is lossless, so the decoded tiles can be compared pixel for pixel with the source.
    writeImage(file, source);

    Loader loader;
    ArrayOfMats aom(c.edge);
    const LoadResult r = loader.load(aom, file);
    EXPECT_TRUE(r.result);
    ASSERT_EQ(r.items.size(), static_cast<std::size_t>(c.cols * c.rows));
    std::size_t k = 0;
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.cols; ++x, ++k) {
        const auto& [index, indexInDir, reqId, mat, layout, flags, orderId] = r.items[k];
        // Tiles come out in row order with index y * cols + x.
        EXPECT_EQ(index, static_cast<std::size_t>(y * c.cols + x));
        EXPECT_EQ(indexInDir, 4u);
        EXPECT_EQ(reqId, 9u);
        EXPECT_EQ(orderId, 17u);
        EXPECT_EQ(flags, 0u);
        ASSERT_NE(mat, nullptr);
        EXPECT_EQ(mat->type(), CV_8UC3);
        const cv::Size size = tileSize(c, x, y);
        ASSERT_EQ(mat->size(), size);
        const cv::Mat expected = source(cv::Rect(x * c.edge, y * c.edge, size.width, size.height));
        // NORM_INF of 0 means no channel of any pixel differs, which catches a shifted row, column
        // or channel.
        EXPECT_EQ(cv::norm(*mat, expected, cv::NORM_INF), 0.0);
        // Only the first item of a load carries the layout. Later tiles carry nullptr.
        if (k == 0) {
          ASSERT_NE(layout, nullptr);
          EXPECT_EQ(layout->path, file);
          EXPECT_EQ(layout->tileCols, c.cols);
          EXPECT_EQ(layout->tileRows, c.rows);
          EXPECT_EQ(layout->width, c.w);
          EXPECT_EQ(layout->height, c.h);
          EXPECT_EQ(layout->lastColWidth, c.lastColWidth);
          EXPECT_EQ(layout->lastRowHeight, c.lastRowHeight);
          EXPECT_EQ(layout->maxTextureSize, c.edge);
        } else {
          EXPECT_EQ(layout, nullptr);
        }
      }
    }
    EXPECT_TRUE(loader.banMap.empty());
  }
}

TEST(ImagesTiling, WritesTheDiagnosticLinesWithTheQuotedPath) {
  TempDir tmp;
  // The name holds a byte that is not valid UTF-8. The log shows a substituted sequence, while the
  // queued layout keeps the raw path.
  const fs::path file = tmp.path() / std::string("na\xffme.png");
  writeImage(file, gradientImage(8, 4));
  LogCapture log;
  Loader loader;
  ArrayOfMats aom(1024);
  EXPECT_TRUE(loader.load(aom, file).result);
  const auto lines = log.lines();
  // Exactly four lines: the type, the quoted path, the continuity flag and the final edge.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ArrayOfMats::loadImageToMatQueue: CV_8UC3");
  EXPECT_EQ(lines[1], "\"" + tmp.path().native() + "/na\xEF\xBF\xBDme.png\"");
  EXPECT_EQ(lines[2], "ArrayOfMats::loadImageToMatQueue: is img data continuous 1");
  EXPECT_EQ(lines[3], "ArrayOfMats::loadImageToMatQueue finalmax texture size: 1024pixels");
  // Opened by its real bytes.
  ASSERT_EQ(loader.queue.size(), 1u);
  EXPECT_EQ(std::get<4>(loader.queue[0])->path, file);
}

// Text, empty, directory and missing files each produce one item with index 0 and no tile. Its
// layout has all sizes zero but keeps the edge, and the ban map stores the same flags as the item.
TEST(ImagesTiling, FilesThatDoNotDecodeAreAnsweredOnceAndBanned) {
  TempDir tmp;
  touchFile(tmp.path() / "text.png", "this is not an image");
  touchFile(tmp.path() / "empty.png");
  fs::create_directory(tmp.path() / "dir.png");
  for (const char* name : {"text.png", "empty.png", "dir.png", "missing.png"}) {
    SCOPED_TRACE(name);
    const fs::path file = tmp.path() / name;
    LogCapture log;
    Loader loader;
    ArrayOfMats aom(2048);
    const LoadResult r = loader.load(aom, file);
    EXPECT_FALSE(r.result);
    ASSERT_EQ(r.items.size(), 1u);
    const auto& [index, indexInDir, reqId, mat, layout, flags, orderId] = r.items[0];
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(indexInDir, 4u);
    EXPECT_EQ(orderId, 17u);
    EXPECT_EQ(mat, nullptr);
    EXPECT_TRUE(flags == 0x8 || flags == 0x18) << flags;
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->path, file);
    EXPECT_EQ(layout->tileCols + layout->tileRows + layout->width + layout->height + layout->lastColWidth +
                  layout->lastRowHeight,
              0);
    EXPECT_EQ(layout->maxTextureSize, 2048);
    ASSERT_EQ(loader.banMap.count(file), 1u);
    EXPECT_EQ(static_cast<std::size_t>(loader.banMap[file]), flags);
    EXPECT_TRUE(log.has("ArrayOfMats::loadImageToMatQueue banning " + file.native()));
  }
}

// setDecoder replaces decoding. An OpenCV no-memory error gives 0xC and any other cv::Exception
// gives 0x18, and both are banned. An empty Mat gives 0x8 and is banned too. Non-OpenCV exceptions
// also give 0x18 but leave the file unbanned.
TEST(ImagesTiling, DecoderErrorsSetTheirFlagsAndAnyThrowStillAnswers) {
  TempDir tmp;
  const fs::path file = tmp.path() / "a.png";
  touchFile(file, "x");
  struct Case {
    std::function<cv::Mat(const std::vector<uchar>&)> decoder;
    std::size_t flags;
    bool banned;
  };
  const std::vector<Case> cases = {
      {[](const std::vector<uchar>&) -> cv::Mat { throw cv::Exception(cv::Error::StsNoMem, "no memory", "f", "x", 1); },
       0xC, true},
      {[](const std::vector<uchar>&) -> cv::Mat { throw cv::Exception(cv::Error::StsBadArg, "bad", "f", "x", 1); },
       0x18, true},
      {[](const std::vector<uchar>&) -> cv::Mat { return cv::Mat(); }, 0x8, true},
      {[](const std::vector<uchar>&) -> cv::Mat { throw std::runtime_error("disk vanished"); }, 0x18, false},
      {[](const std::vector<uchar>&) -> cv::Mat { throw std::bad_alloc(); }, 0x18, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    LogCapture log;
    Loader loader;
    ArrayOfMats aom(1024);
    aom.setDecoder(cases[i].decoder);
    const LoadResult r = loader.load(aom, file);
    EXPECT_FALSE(r.result);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(std::get<5>(r.items[0]), cases[i].flags);
    ASSERT_NE(std::get<4>(r.items[0]), nullptr);
    EXPECT_EQ(std::get<4>(r.items[0])->tileCols, 0);
    EXPECT_EQ(loader.banMap.count(file), cases[i].banned ? 1u : 0u);
  }
}

TEST(ImagesTiling, ACanceledLoadStopsFullTilesButStillPushesNarrowOnes) {
  TempDir tmp;
  struct Case {
    int w, h;
    int falseAnswers;  // the cancel test answers false this many times, then true
    // (index, has layout, flags) of each pushed item, the end marker last
    std::vector<std::tuple<std::size_t, bool, bool, std::size_t>> expected;  // index, tile, layout, flags
  };
  // With cancel from the start, 3000 by 2500 still pushes tiles 2, 5 and 8, the 952-wide last
  // column, and ends with a tileless marker. 2048 square has no narrow column, so only the marker
  // goes out. 500 by 3000 is all narrow, so every tile is pushed and no marker follows.
  const std::vector<Case> cases = {
      {3000, 2500, 0, {{2, true, false, 2}, {5, true, false, 2}, {8, true, false, 2}, {0, false, false, 2}}},
      {2048, 2048, 0, {{0, false, false, 2}}},
      {500, 3000, 0, {{0, true, true, 2}, {1, true, false, 2}, {2, true, false, 2}}},
      {800, 600, 0, {{0, true, true, 2}}},
      // Canceled after tile (0, 0) went out: (0, 0) clean, then only the marker.
      {2048, 2048, 2, {{0, true, true, 0}, {0, false, false, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " after " << c.falseAnswers);
    const fs::path file = tmp.path() / "a.bmp";
    writeImage(file, gradientImage(c.w, c.h));
    Loader loader;
    ArrayOfMats aom(1024);
    int calls = 0;
    // Answers false for the first falseAnswers calls and true from then on.
    const LoadResult r = loader.load(aom, file, [&] { return calls++ >= c.falseAnswers; });
    EXPECT_FALSE(r.result);
    ASSERT_EQ(r.items.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const auto& [index, hasTile, hasLayout, flags] = c.expected[i];
      EXPECT_EQ(std::get<0>(r.items[i]), index) << i;
      EXPECT_EQ(std::get<3>(r.items[i]) != nullptr, hasTile) << i;
      EXPECT_EQ(std::get<4>(r.items[i]) != nullptr, hasLayout) << i;
      EXPECT_EQ(std::get<5>(r.items[i]), flags) << i;
    }
    // Cancellation never bans the file.
    EXPECT_TRUE(loader.banMap.empty());
  }
}

// A null queue or a null queue mutex returns false before the file is looked at. Even a missing
// path is then neither queued nor banned.
TEST(ImagesTiling, NoQueueMeansNoWork) {
  BanMap banMap;
  std::mutex banMutex;
  std::deque<MatQueueItem> queue;
  ArrayOfMats aom(1024);
  EXPECT_FALSE(aom.loadImageToMatQueue("/nonexistent.png", 0, 1, 1, banMap, &banMutex, &queue, nullptr, {}));
  EXPECT_FALSE(aom.loadImageToMatQueue("/nonexistent.png", 0, 1, 1, banMap, &banMutex, nullptr, &banMutex, {}));
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(banMap.empty());
}
