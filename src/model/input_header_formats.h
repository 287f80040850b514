#pragma once
// What the header readers of each picture format share: bounded access to
// the file's bytes, byte order, and the table of OpenCV's decoders in the
// order OpenCV asks them. Inside the reader only (model/input_header*.cpp).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace PictureHeader::Formats {

using U64 = std::uint64_t;

// What one file's header may take: a header that needs more is given up on,
// so that neither a huge file nor a hostile one is read through.
inline constexpr U64 kMaxReadBytes = U64{1} << 20;
inline constexpr int kMaxReads = 1024;

// The largest picture OpenCV decodes (its default limits).
inline constexpr U64 kMaxPixels = U64{1} << 30;
inline constexpr U64 kMaxSide = U64{1} << 20;

// Random access to a regular file's bytes, opened so that no open or read
// ever waits (a FIFO put in its place, a file of the kernel's that streams).
// A read past the end, past the bounds above, or one that would wait gives
// fewer bytes. Small reads near each other are served from one larger read.
class FileBytes {
 public:
  explicit FileBytes(const std::filesystem::path& path) : file(path) {}

  // A regular file of at least one byte, opened.
  bool ok() const { return file.isOpen() && file.size() > 0; }
  U64 size() const { return file.size(); }
  std::vector<std::uint8_t> read(U64 offset, std::size_t count);
  // One byte, or -1 past the end or the bounds.
  int byte(U64 offset);
  // The offset of the first byte `value` at or after `offset`; nullopt where
  // the file or the bounds end before one.
  std::optional<U64> find(U64 offset, std::uint8_t value);
  // Whether a read was refused for the bounds: the answer then is "not
  // known", whatever the header looked like so far.
  bool overBounds() const { return refused; }
  // What is left of the bounds: a read of at most bytesLeft() bytes while
  // readsLeft() > 0 is never refused. A reader that looks past the header
  // for its plan alone stops before it would spend the verdict.
  int readsLeft() const { return kMaxReads - reads; }
  U64 bytesLeft() const { return kMaxReadBytes - readBytes; }

 private:
  bool fill(U64 offset, std::size_t count);

  platform::NoWaitFile file;
  int reads = 0;
  U64 readBytes = 0;
  bool refused = false;
  U64 cacheAt = 0;
  std::vector<std::uint8_t> cache;
};

// Numbers in the file's byte order.
U64 be(const std::uint8_t* p, int n);
U64 le(const std::uint8_t* p, int n);

// A header as its decoder reads it: the size of the picture it makes (after
// any turn the decoder applies) and the decoder's own buffers besides the
// file's bytes and the picture.
struct Header {
  U64 width = 0, height = 0;
  U64 workBytes = 0;
};

// One of OpenCV's decoders: whether the file's first bytes are its own, and
// whether it decodes a file with them (nullopt: it refuses the file). A
// decoder without a reader takes nothing here.
struct Decoder {
  const char* name;
  bool (*signature)(std::string_view first);
  std::optional<Header> (*read)(FileBytes& f);
};

// OpenCV's decoders, in the order it asks them: the first whose signature
// matches decides alone.
extern const Decoder kBmp, kHdr, kJpeg, kWebp, kSunRaster, kPxm, kPam, kPfm, kTiff, kPng, kDicom, kJp2, kJ2k,
    kExr, kGdal;

// The most of a file's start any signature looks at.
inline constexpr std::size_t kSignatureBytes = 161;

}  // namespace PictureHeader::Formats
