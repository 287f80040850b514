#pragma once
// The size of an input picture, read from its file's header before it is
// decoded, and the memory decoding it in colour takes: the export plans its
// decodes with it (export/export_memory.h), and a file is taken as a picture
// by it (isReadablePicture). The header is read as the decoder that OpenCV
// picks for the file's first bytes reads it, in a few small reads wherever it
// points, never the file through: at most 1 MiB in at most 1024 reads, and
// no read ever waits.
#include <cstdint>
#include <filesystem>

namespace PictureHeader {

struct InputSize {
  bool known = false;         // a header OpenCV's decoder takes
  bool decodable = true;      // false: beyond what OpenCV reads (2^30 pixels, a side of 2^20)
  int width = 0, height = 0;  // as decoded: turned where the decoder turns it
  std::uint64_t fileBytes = 0;
  // The decoder's own buffers besides the file's bytes and the picture:
  // coefficients, whole-picture buffers of its format, a second picture where
  // an orientation turns it.
  std::uint64_t workBytes = 0;
  // Decoded in colour, 8 bits: 3 bytes a pixel.
  std::uint64_t pictureBytes() const;
  // While it is decoded: the file read whole, the picture and the work.
  std::uint64_t decodeBytes() const;
};

// Not known for a file no decoder of OpenCV takes (a format it does not
// read, a header its decoder refuses), one whose header does not end within
// those bounds, a file that cannot be read without waiting, or one of size 0.
InputSize readInputSize(const std::filesystem::path& path);

}  // namespace PictureHeader
