// Writes a small seed corpus of valid project files into the directory given:
// format 2 empty and with every kind of mark, images found in the base
// directory and in its InputImages folder, settings with directories, and a
// format-1 file. Given a second directory, writes small pictures there for
// fuzz_input_header: every format OpenCV writes here, orientations in a PNG
// and a JPEG, an OpenEXR and a BigTIFF header, and a JPEG whose frame header
// lies past the first 64 KiB the reader takes at once.
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fuzz_fixture.h"
#include "model/binary_format.h"
#include "model/log.h"

namespace fs = std::filesystem;

namespace {

std::string save(const Document& doc) {
  std::ostringstream out;
  BinaryFormat::saveToStream(out, doc);
  return out.str();
}

void write(const fs::path& dir, const char* name, const std::string& bytes) {
  std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ImageAnnotations everyKind() {
  ImageAnnotations marks;
  std::get<kSelections>(marks).push_back(Selection{{10, 20}, {30, 40}, {"kot"}});
  std::get<kRatios>(marks).push_back(RatioSelection{{Segment{{1, 2}, {3, 4}}, Segment{{5, 6}, {7, 8}}}, {"ko\xC5\x84"}});
  std::get<kVectors>(marks).push_back(VectorSelection{Segment{{0, 0}, {9, 9}}, {"ptak", "wilk"}});
  std::get<kPoints>(marks).push_back(PointSelection{{3, 3}, {}});
  std::get<kPolygons>(marks).push_back(PolygonSelection{{{0, 0}, {5, 0}, {5, 5}}, {"pies"}});
  return marks;
}

// The format-2 settings record without the two repeat counts and with a
// second prefix after the first is the format-1 record.
std::string toFormat1(const std::string& v2, std::size_t recordAt) {
  std::string record = v2.substr(recordAt);
  record.erase(69, 4);  // anglesRepeat
  record.erase(25, 4);  // augmentationRepeat
  record.insert(135, std::string("second") + std::string(26, '\0'));
  std::string out = v2.substr(0, recordAt) + record;
  out[5] = 1;
  return out;
}

std::string encoded(const char* extension, const cv::Mat& m, const std::vector<int>& params = {}) {
  std::vector<uchar> bytes;
  cv::imencode(extension, m, bytes, params);
  return std::string(bytes.begin(), bytes.end());
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// A big-endian TIFF block holding one orientation, a quarter turn.
const std::string kExifTurned("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);

void writePictures(const fs::path& dir) {
  fs::create_directories(dir);
  // Large enough for JPEG 2000's default resolution levels; smooth, so small.
  cv::Mat colour(40, 48, CV_8UC3), grey, floats;
  for (int y = 0; y < colour.rows; ++y)
    for (int x = 0; x < colour.cols; ++x) colour.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 5, y * 6, (x + y) * 2);
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  colour.convertTo(floats, CV_32FC3, 1.0 / 255);
  for (const char* ext : {".png", ".jpg", ".bmp", ".ppm", ".pam", ".sr", ".tiff", ".webp", ".jp2"})
    write(dir, (std::string("a") + ext).c_str(), encoded(ext, colour));
  write(dir, "progressive.jpg", encoded(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  write(dir, "a.pgm", encoded(".pgm", grey));
  write(dir, "a.pbm", encoded(".pbm", grey, {cv::IMWRITE_PXM_BINARY, 0}));
  write(dir, "a.hdr", encoded(".hdr", floats));
  write(dir, "a.pfm", encoded(".pfm", floats));

  // An eXIf chunk right after the PNG's header; an EXIF segment right after
  // the JPEG's start.
  const std::string png = encoded(".png", colour), jpg = encoded(".jpg", colour);
  const std::string chunk = "eXIf" + kExifTurned;
  write(dir, "turned.png",
        png.substr(0, 33) + be32(static_cast<std::uint32_t>(kExifTurned.size())) + chunk +
            be32(static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())))) +
            png.substr(33));
  const std::string app1 = "Exif" + std::string(2, '\0') + kExifTurned;
  write(dir, "turned.jpg", "\xFF\xD8\xFF\xE1" + be32(static_cast<std::uint32_t>(app1.size() + 2)).substr(2) + app1 +
                               jpg.substr(2));
  // A comment of the largest length before everything else.
  write(dir, "far.jpg", "\xFF\xD8\xFF\xFE\xFF\xFF" + std::string(0xFFFD, 'c') + jpg.substr(2));

  // OpenEXR's header up to the end of its attributes: 48 x 40 at (-3, 7).
  std::string exr = "\x76\x2F\x31\x01" + le(2, 4);
  const auto attribute = [&](const char* name, const char* type, const std::string& value) {
    exr += std::string(name) + '\0' + type + '\0' + le(value.size(), 4) + value;
  };
  attribute("compression", "compression", std::string(1, '\0'));
  attribute("dataWindow", "box2i", le(static_cast<std::uint32_t>(-3), 4) + le(7, 4) + le(44, 4) + le(46, 4));
  attribute("displayWindow", "box2i", le(0, 4) + le(0, 4) + le(47, 4) + le(39, 4));
  write(dir, "a.exr", exr + '\0');

  // A BigTIFF directory: width, height, samples a pixel, each a short.
  std::string big = "II" + le(43, 2) + le(8, 2) + le(0, 2) + le(16, 8) + le(3, 8);
  const int tags[][2] = {{256, 48}, {257, 40}, {277, 3}};
  for (const auto& [tag, value] : tags) big += le(tag, 2) + le(3, 2) + le(1, 8) + le(value, 8);
  write(dir, "big.tiff", big + le(0, 8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    logErr() << "usage: fuzz_make_seeds <directory> [<picture directory>]";
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  const fs::path& base = fuzz::baseDirectory();

  Document empty;
  std::memcpy(std::get<1>(empty).outputPrefix, "abc", 3);
  const std::string emptyBytes = save(empty);
  write(dir, "empty-v2.orv", emptyBytes);
  write(dir, "empty-v1.orv", toFormat1(emptyBytes, 22));

  Document found = empty;
  std::get<0>(found).emplace(base / "a.png", everyKind());
  std::get<0>(found).emplace(base / "InputImages" / "b.png", ImageAnnotations{});
  std::get<1>(found).currentInputDirectory = base;
  std::get<1>(found).currentOutputDirectory = "/";
  write(dir, "found-v2.orv", save(found));

  Document missing = empty;
  std::get<0>(missing).emplace("/nowhere/x.png", everyKind());
  write(dir, "missing-v2.orv", save(missing));

  logOut() << "seeds written to " << dir.string();
  if (argc == 3) {
    writePictures(argv[2]);
    logOut() << "picture seeds written to " << argv[2];
  }
  return 0;
}
