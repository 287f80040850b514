// The size of an input picture read from its file's header, for every format
// OpenCV reads here, against what decoding it gives; and what decoding it
// takes beyond the picture where the decoder needs more.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "model/input_header.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace fs = std::filesystem;
using PictureHeader::InputSize;
using PictureHeader::readInputSize;

namespace {

// Large enough for JPEG 2000's default resolution levels.
constexpr int kWidth = 97, kHeight = 71;

cv::Mat picture() {
  cv::Mat m(kHeight, kWidth, CV_8UC3);
  cv::randu(m, 0, 256);
  return m;
}

void writeBytes(const fs::path& p, const std::vector<uchar>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

std::vector<uchar> bytesOf(const fs::path& p) {
  const std::string s = readFile(p);
  return std::vector<uchar>(s.begin(), s.end());
}

void put32(std::vector<uchar>& v, std::uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<uchar>(x >> shift));
}

// An EXIF block (big-endian TIFF) holding one orientation.
std::vector<uchar> exifOrientation(int orientation) {
  return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uchar>(orientation),
          0, 0, 0, 0, 0, 0};
}

// A PNG with an eXIf chunk right after its header.
std::vector<uchar> pngWithOrientation(const cv::Mat& m, int orientation) {
  std::vector<uchar> png;
  cv::imencode(".png", m, png);
  std::vector<uchar> data = {'e', 'X', 'I', 'f'};
  const std::vector<uchar> exif = exifOrientation(orientation);
  data.insert(data.end(), exif.begin(), exif.end());
  std::vector<uchar> chunk;
  put32(chunk, static_cast<std::uint32_t>(exif.size()));
  chunk.insert(chunk.end(), data.begin(), data.end());
  put32(chunk, static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  std::vector<uchar> out(png.begin(), png.begin() + 33);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// A JPEG with an EXIF segment right after its start.
std::vector<uchar> jpegWithOrientation(const cv::Mat& m, int orientation) {
  std::vector<uchar> jpg;
  cv::imencode(".jpg", m, jpg);
  const std::vector<uchar> exif = exifOrientation(orientation);
  const std::size_t length = 2 + 6 + exif.size();
  std::vector<uchar> out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uchar>(length >> 8), static_cast<uchar>(length),
                            'E',  'x',  'i',  'f',  0,    0};
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpg.begin() + 2, jpg.end());
  return out;
}

// OpenEXR's header with a data window, up to the end of its attributes.
// Each format OpenCV writes here: the header's size is the decoded size, and
// the decoders that need more than the picture say so.
TEST(ExportInputSize, EveryFormatReadFromItsHeader) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::vector<int> params;
    bool moreThanThePicture;  // the decoder keeps more than a few rows beside it
  };
  const std::vector<Case> cases = {
      {"a.png", {}, false},
      {"a.jpg", {}, false},
      {"progressive.jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, true},
      {"a.bmp", {}, false},
      {"a.ppm", {}, false},
      {"a.pgm", {}, false},
      {"a.pbm", {cv::IMWRITE_PXM_BINARY, 0}, false},
      {"a.pam", {}, false},
      {"a.sr", {}, false},
      {"a.tiff", {}, true},
      {"a.webp", {}, true},
      {"a.jp2", {}, true},
      {"a.hdr", {}, true},
      {"a.pfm", {}, true},
      {"a.exr", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = tmp.path() / c.name;
    cv::Mat m = picture();
    const std::string extension = p.extension();
    if (extension == ".hdr" || extension == ".pfm" || extension == ".exr") m.convertTo(m, CV_32FC3, 1.0 / 255);
    if (extension == ".pgm" || extension == ".pbm") cv::cvtColor(m, m, cv::COLOR_BGR2GRAY);
    ASSERT_TRUE(cv::imwrite(p.string(), m, c.params));
    const cv::Mat decoded = cv::imread(p.string(), cv::IMREAD_COLOR);
    ASSERT_EQ(decoded.size(), cv::Size(kWidth, kHeight));
    const InputSize size = readInputSize(p);
    EXPECT_TRUE(size.known);
    EXPECT_TRUE(size.decodable);
    EXPECT_EQ(size.width, kWidth);
    EXPECT_EQ(size.height, kHeight);
    EXPECT_EQ(size.fileBytes, fs::file_size(p));
    EXPECT_EQ(size.pictureBytes(), decoded.total() * decoded.elemSize());
    EXPECT_EQ(size.decodeBytes(), size.fileBytes + size.pictureBytes() + size.workBytes);
    if (c.moreThanThePicture)
      EXPECT_GE(size.workBytes, size.pictureBytes());
    else
      EXPECT_EQ(size.workBytes, 0u);
  }
}

// An orientation that turns the picture a quarter makes OpenCV transpose it
// into a second picture; one that only flips it does not. The size is the
// one decoded, turned.
TEST(ExportInputSize, AQuarterTurnCountsASecondPicture) {
  TempDir tmp;
  const cv::Mat m = picture();
  for (const bool jpeg : {false, true}) {
    for (const int orientation : {1, 3, 6, 8}) {
      SCOPED_TRACE((jpeg ? "JPEG, orientation " : "PNG, orientation ") + std::to_string(orientation));
      const fs::path p = tmp.path() / (jpeg ? "turned.jpg" : "turned.png");
      writeBytes(p, jpeg ? jpegWithOrientation(m, orientation) : pngWithOrientation(m, orientation));
      const bool turns = orientation >= 5;
      const cv::Mat decoded = cv::imread(p.string(), cv::IMREAD_COLOR);
      ASSERT_EQ(decoded.size(), turns ? cv::Size(kHeight, kWidth) : cv::Size(kWidth, kHeight));
      const InputSize size = readInputSize(p);
      EXPECT_TRUE(size.known);
      EXPECT_EQ(size.width, decoded.cols);
      EXPECT_EQ(size.height, decoded.rows);
      EXPECT_EQ(size.workBytes, turns ? size.pictureBytes() : 0u);
    }
  }
}

// What the header cannot tell is not guessed; a picture beyond what OpenCV
// reads needs nothing but its file.
TEST(ExportInputSize, UnknownOrUndecodable) {
  TempDir tmp;
  std::vector<uchar> png;
  cv::imencode(".png", picture(), png);
  const fs::path text = tmp.path() / "notes.png", cut = tmp.path() / "cut.png", huge = tmp.path() / "huge.png";
  writeBytes(text, std::vector<uchar>{'h', 'e', 'l', 'l', 'o', '\n'});
  writeBytes(cut, std::vector<uchar>(png.begin(), png.begin() + 20));
  std::vector<uchar> big = png;
  big[16] = big[20] = 0;  // IHDR width and height 70000 (0x00011170)
  big[17] = big[21] = 0x01;
  big[18] = big[22] = 0x11;
  big[19] = big[23] = 0x70;
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &big[12], 17));
  for (int i = 0; i < 4; ++i) big[29 + i] = static_cast<uchar>(crc >> (24 - 8 * i));
  writeBytes(huge, big);
  for (const fs::path& p : {text, cut, tmp.path() / "missing.png", tmp.path()}) {
    SCOPED_TRACE(p.native());
    EXPECT_FALSE(readInputSize(p).known);
  }
  const InputSize size = readInputSize(huge);
  EXPECT_TRUE(size.known);
  EXPECT_FALSE(size.decodable);
  EXPECT_EQ(size.decodeBytes(), fs::file_size(huge));
  // OpenCV refuses it before it allocates anything.
  EXPECT_ANY_THROW(cv::imread(huge.string()));
  EXPECT_EQ(bytesOf(huge).size(), png.size());
}

}  // namespace
