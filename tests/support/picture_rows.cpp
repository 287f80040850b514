/*
 * Checks tables of files against the program's picture check and the linked OpenCV. Each row is
 * written to one reused temporary file: its bytes, then any farther bytes at their offsets, then
 * growth to the row's size. The file is then judged by isReadablePicture, by OpenCV's colour
 * decode and, where both see a picture, by readInputSize's width and height. encodedPicture
 * supplies row bytes made by OpenCV's encoder.
 */
#include "support/picture_rows.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "model/file_info.h"
#include "model/input_header.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// 64 << 20 is 67108864 bytes, 64 MiB; files larger than this skip the OpenCV comparison.
constexpr std::uint64_t kGivenToOpenCv = std::uint64_t{64} << 20;

// What the program's decode makes of the file: empty where it fails.
cv::Mat decoded(const fs::path& file) {
  const std::string bytes = readFile(file);
  if (bytes.empty()) return {};
  try {
    return cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data())),
                        cv::IMREAD_COLOR);
  } catch (const std::exception&) {
    // A decoder exception counts as a failed decode, the same as an empty result.
    return {};
  }
}

}  // namespace

std::string encodedPicture(const std::string& ext, const cv::Mat& picture, const std::vector<int>& params) {
  std::vector<uchar> bytes;
  EXPECT_TRUE(cv::imencode(ext, picture, bytes, params)) << ext;
  return std::string(bytes.begin(), bytes.end());
}

void expectPictureVerdicts(const std::vector<PictureRow>& rows) {
  TempDir tmp;
  const fs::path file = tmp.path() / "x";
  for (const PictureRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The same path serves every row, so it is removed first and each row starts from a new file.
    fs::remove(file);
    writeFile(file, row.bytes);
    {
      // Opened for input as well as output so the bytes just written are kept; seeking past the
      // end leaves a hole that reads as zeros.
      std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
      for (const auto& [offset, bytes] : row.farther)
        out.seekp(static_cast<std::streamoff>(offset)).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good());
    }
    // A size of zero means the file keeps the length its bytes gave it.
    if (row.size > 0) fs::resize_file(file, row.size);
    const bool picture = isReadablePicture(file);
    EXPECT_EQ(picture, row.picture);
    if (fs::file_size(file) > kGivenToOpenCv) continue;
    const cv::Mat img = decoded(file);
    EXPECT_EQ(!img.empty(), row.picture) << "OpenCV says otherwise";
    // The decoded size is compared only when OpenCV and the picture check both found a picture.
    if (img.empty() || !picture) continue;
    const PictureHeader::InputSize size = PictureHeader::readInputSize(file);
    EXPECT_EQ(size.width, img.cols);
    EXPECT_EQ(size.height, img.rows);
  }
}
