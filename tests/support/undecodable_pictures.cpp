#include "support/undecodable_pictures.h"

#include <zlib.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "model/input_header.h"
#include "support/byte_strings.h"
#include "support/picture_rows.h"
#include "support/temp_dir.h"

namespace {

// The PNG's header chunk ends at byte 33: signature, length, type, 13 bytes
// of data, CRC.
constexpr std::size_t kPngHeaderEnd = 33;

std::string chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be(data.size(), 4) + body + be(crc, 4);
}

// The same PNG with its header saying width x height (and a CRC to match).
std::string withPngSize(std::string png, std::uint32_t width, std::uint32_t height) {
  png.replace(16, 8, be(width, 4) + be(height, 4));
  const auto* type = reinterpret_cast<const Bytef*>(png.data() + 12);
  png.replace(29, 4, be(crc32(0, type, 17), 4));
  return png;
}

}  // namespace

std::vector<UndecodablePicture> undecodablePictures() {
  cv::Mat noise(60, 80, CV_8UC3);
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
  const std::string png = encodedPicture(".png", noise);
  // Whole chunks, so the header is read to its end; the pixel data is noise.
  std::string noiseBytes;
  cv::RNG rng(7);
  for (int i = 0; i < 4000; ++i) noiseBytes.push_back(static_cast<char>(rng.uniform(0, 256)));
  const std::string junk = png.substr(0, kPngHeaderEnd) + chunk("IDAT", noiseBytes) + chunk("IEND", "");
  return {
      {"a PNG cut in half", "cut.png", png.substr(0, png.size() / 2), false},
      {"a PNG whose pixel data is random bytes", "junk.png", junk, false},
      // OpenCV refuses a picture beyond its size limit with an exception.
      {"a PNG header of 70000 x 70000", "huge.png", withPngSize(png, 70000, 70000), true},
  };
}

void expectUndecodable(const std::vector<UndecodablePicture>& rows) {
  TempDir tmp;
  for (const UndecodablePicture& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(tmp.path() / row.name, row.bytes);
    EXPECT_TRUE(PictureHeader::readInputSize(tmp.path() / row.name).known);
    const cv::Mat bytes(1, static_cast<int>(row.bytes.size()), CV_8U, const_cast<char*>(row.bytes.data()));
    if (row.decoderThrows)
      EXPECT_THROW(cv::imdecode(bytes, cv::IMREAD_COLOR), cv::Exception);
    else
      EXPECT_TRUE(cv::imdecode(bytes, cv::IMREAD_COLOR).empty());
  }
}
