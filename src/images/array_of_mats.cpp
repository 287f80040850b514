#include "images/array_of_mats.h"

#include <iomanip>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "model/log.h"
#include "model/text.h"

void freeMatQueueItem(MatQueueItem& item) {
  delete std::get<3>(item);
  std::get<3>(item) = nullptr;
  delete std::get<4>(item);
  std::get<4>(item) = nullptr;
}

ArrayOfMats::ArrayOfMats(int edge) {
  grid.maxTextureSize = edge > 4096 ? 4096 : edge == 0 ? 1024 : edge;
}

void ArrayOfMats::setDecoder(Decoder d) { decoder = std::move(d); }

bool ArrayOfMats::loadImageToMatQueue(std::filesystem::path filePath, int indexInDir, int dirReqID, int orderId,
                                      BanMap& banMap, std::mutex* banMutex, std::deque<MatQueueItem>* queue,
                                      std::mutex* queueMutex, std::function<bool()> isCanceled) {
  if (queue == nullptr || queueMutex == nullptr) return false;
  if (!isCanceled) isCanceled = [] { return false; };

  canceled = false;
  grid.path = std::move(filePath);
  const std::size_t idxInDir = static_cast<std::size_t>(indexInDir);
  const std::size_t reqId = static_cast<std::size_t>(dirReqID);
  const std::size_t order = static_cast<std::size_t>(orderId);
  std::size_t flags = 0;
  std::size_t pushed = 0;

  // The ban entry never keeps Canceled: a banned answer carrying it would be
  // taken by the cache as a cancellation and the file ordered again and again.
  auto ban = [&] {
    if (banMutex == nullptr) return;
    std::lock_guard<std::mutex> lock(*banMutex);
    banMap[grid.path] = static_cast<int>(flags & ImageLoadFlag::ErrorBits);
  };

  // Appends one item. A tile is a header over the decoded image, not a copy:
  // the image stays alive, shared by its tiles, until the last of them is
  // uploaded or dropped. Copying every tile would cost a second image's worth
  // of fresh memory, which on large images takes longer than a third of the
  // decode itself.
  auto pushTile = [&](const cv::Mat* region, int x, int y, std::unique_ptr<ArrayData> layout) {
    std::unique_ptr<cv::Mat> tile;
    if (region != nullptr) tile = std::make_unique<cv::Mat>(*region);
    const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.tileCols) + x;
    if (isCanceled()) flags |= ImageLoadFlag::Canceled;
    {
      std::lock_guard<std::mutex> lock(*queueMutex);
      queue->emplace_back(index, idxInDir, reqId, tile.get(), layout.get(), flags, order);
    }
    tile.release();
    layout.release();
    ++pushed;
  };

  try {
    cv::Mat img;
    {
      std::vector<unsigned char> buffer;
      WideHelper::readWideFileToByteVec(grid.path, buffer);
      try {
        img = decoder ? decoder(buffer) : cv::imdecode(buffer, cv::IMREAD_COLOR);
      } catch (const cv::Exception& e) {
        logOut() << e.what();
        logOut() << e.code;
        flags |= e.code == cv::Error::StsNoMem ? ImageLoadFlag::TooLarge : ImageLoadFlag::OtherError;
        img.release();
      }
      // The file's bytes are freed here, before the tiles go out: kept, they
      // would add up to a whole image size to the memory of a large load.
    }
    if (img.cols == 0 && img.rows == 0) flags |= ImageLoadFlag::Unreadable;

    logOut() << "ArrayOfMats::loadImageToMatQueue: " << cv::typeToString(img.type());
    logOut() << std::quoted(pathToUtf8(grid.path));
    logOut() << "ArrayOfMats::loadImageToMatQueue: is img data continuous " << (img.isContinuous() ? 1 : 0);
    logOut() << "ArrayOfMats::loadImageToMatQueue finalmax texture size: " << grid.maxTextureSize << "pixels";

    if (flags & ImageLoadFlag::ErrorBits) {
      auto failure = std::make_unique<ArrayData>();
      failure->path = grid.path;
      failure->maxTextureSize = grid.maxTextureSize;
      pushTile(nullptr, 0, 0, std::move(failure));
      ban();
      logOut() << "ArrayOfMats::loadImageToMatQueue banning " << pathToUtf8(grid.path);
      return false;
    }

    const int w = img.cols;
    const int h = img.rows;
    const int m = grid.maxTextureSize;
    grid.width = w;
    grid.height = h;
    if (w <= m && h <= m) {
      grid.tileCols = grid.tileRows = 1;
      grid.lastColWidth = w;
      grid.lastRowHeight = h;
    } else {
      grid.tileCols = w / m + (w % m > 0 ? 1 : 0);
      grid.lastColWidth = w % m;
      grid.tileRows = h / m + (h % m > 0 ? 1 : 0);
      grid.lastRowHeight = h % m;
    }
    auto layout = std::make_unique<ArrayData>(grid);

    if (grid.tileCols == 1 && grid.tileRows == 1) {
      pushTile(&img, 0, 0, std::move(layout));
    } else {
      for (int y = 0; y < grid.tileRows; ++y) {
        const int th = (y == grid.tileRows - 1 && grid.lastRowHeight > 0) ? grid.lastRowHeight : m;
        for (int x = 0; x < grid.tileCols; ++x) {
          const bool narrow = x == grid.tileCols - 1 && grid.lastColWidth > 0;
          const int tw = narrow ? grid.lastColWidth : m;
          // Full-width tiles stop once a stop is requested; the narrow last
          // column is still cut (and marked canceled by the push).
          if (!narrow && isCanceled()) continue;
          const cv::Mat region = img(cv::Rect(x * m, y * m, tw, th));
          pushTile(&region, x, y, (x == 0 && y == 0) ? std::move(layout) : nullptr);
        }
      }
    }

    if (pushed < static_cast<std::size_t>(grid.tileCols) * static_cast<std::size_t>(grid.tileRows)) {
      pushTile(nullptr, 0, 0, nullptr);
    }
    canceled = isCanceled();
    return !canceled;
  } catch (const std::exception& e) {
    logOut() << "ArrayOfMats::loadImageToMatQueue exception: " << e.what() << " " << pathToUtf8(grid.path);
  } catch (...) {
    logOut() << "ArrayOfMats::loadImageToMatQueue unknown exception " << pathToUtf8(grid.path);
  }

  // Something other than the decoder threw (a file-system query, an
  // allocation). The order is still answered, so the image never waits for
  // ever: a failure item when nothing went out yet, else an error item.
  try {
    flags |= ImageLoadFlag::OtherError;
    if (pushed == 0) {
      flags |= ImageLoadFlag::Unreadable;
      auto failure = std::make_unique<ArrayData>();
      failure->path = grid.path;
      failure->maxTextureSize = grid.maxTextureSize;
      pushTile(nullptr, 0, 0, std::move(failure));
    } else {
      pushTile(nullptr, 0, 0, nullptr);
    }
  } catch (...) {
    logOut() << "ArrayOfMats::loadImageToMatQueue could not answer the order for " << pathToUtf8(grid.path);
  }
  return false;
}
