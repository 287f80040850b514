#pragma once
// One image load: read a file whole, decode it in colour, cut it into tiles
// of at most maxTextureSize a side and push every tile onto the tile queue as
// soon as it is cut. A tile is a view into the decoded image (rows of the
// image's full stride), which its tiles share and free together. Runs on a
// load task; never calls OpenGL.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace cv {
class Mat;
}

// Bits of the flags carried by orders, tile items and the ban map.
namespace ImageLoadFlag {
enum : std::size_t {
  Reset = 0x1,
  Canceled = 0x2,
  TooLarge = 0x4,
  Unreadable = 0x8,
  OtherError = 0x10,
};
// The bits that describe a failed file (what the ban map keeps).
constexpr std::size_t ErrorBits = TooLarge | Unreadable | OtherError;
}  // namespace ImageLoadFlag

// The tile layout of one image. A failed or banned file carries its path, a
// zero grid and a tile edge.
struct ArrayData {
  std::filesystem::path path;
  int tileCols = 0;
  int tileRows = 0;
  int width = 0;
  int height = 0;
  int lastRowHeight = 0;  // 0 in a grid of several rows: the last row has the full edge
  int lastColWidth = 0;   // 0 in a grid of several columns: the last column has the full edge
  int maxTextureSize = 0;
};

// indexInAOTMem, indexInDir, dirReqID, tile (owned, or null), layout (owned,
// or null), flags, orderId. The consumer deletes both pointers, also when it
// drops the item.
using MatQueueItem = std::tuple<std::size_t, std::size_t, std::size_t, cv::Mat*, ArrayData*, std::size_t, std::size_t>;

// Full path of a file whose load failed -> its ImageLoadFlag error bits.
using BanMap = std::unordered_map<std::filesystem::path, int>;

// Frees the tile and layout an item owns (for whoever drops it).
void freeMatQueueItem(MatQueueItem& item);

class ArrayOfMats {
 public:
  // The tile edge: above 4096 becomes 4096, then 0 becomes 1024.
  explicit ArrayOfMats(int maxTextureSize);

  // Decodes the file's bytes; cv::imdecode with IMREAD_COLOR unless replaced.
  using Decoder = std::function<cv::Mat(const std::vector<unsigned char>&)>;
  void setDecoder(Decoder decoder);

  // Loads the file and pushes its items. False when the queue is missing, the
  // file failed or the load was canceled. Every call that has a queue answers
  // with at least one item, whatever it throws inside.
  bool loadImageToMatQueue(std::filesystem::path path, int indexInDir, int dirReqID, int orderId, BanMap& banMap,
                           std::mutex* banMutex, std::deque<MatQueueItem>* queue, std::mutex* queueMutex,
                           std::function<bool()> isCanceled);

  int getMaxTextureSize() const { return grid.maxTextureSize; }
  // Whether the last load was cut short by its cancel test (not a failure of the file).
  bool wasCanceled() const { return canceled; }

 private:
  ArrayData grid;  // the layout of the last load; its edge is set at construction
  Decoder decoder;
  bool canceled = false;
};
