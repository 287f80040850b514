#pragma once
// Tables of files and whether each is a picture: the table checks itself
// against the linked OpenCV (decoded in colour, as the program decodes), and
// the picture check must give the same answer, with the decoded size.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

struct PictureRow {
  std::string what;
  std::string bytes;
  bool picture;
  // Bytes farther on, holes before them, and the file's size when larger:
  // sparse files, whose holes take no disk.
  std::vector<std::pair<std::uint64_t, std::string>> farther = {};
  std::uint64_t size = 0;
};

// For each row: OpenCV decodes the file exactly when the row says it is a
// picture (rows of more than 64 MiB are not given to OpenCV: the row's
// verdict stands on its own there), isReadablePicture agrees, and for a
// picture OpenCV decoded, readInputSize gives its decoded width and height.
void expectPictureVerdicts(const std::vector<PictureRow>& rows);

// The bytes OpenCV's encoder for `ext` makes of `picture`; a failed encode
// fails the test.
std::string encodedPicture(const std::string& ext, const cv::Mat& picture, const std::vector<int>& params = {});
