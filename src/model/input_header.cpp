#include "model/input_header.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "model/input_header_formats.h"

namespace PictureHeader {

namespace Formats {

namespace {

// The least one read of the file takes: with at most kMaxReads reads, the
// bytes bound is reached about when the reads bound is. A run of reads one
// after the other takes ever larger blocks.
constexpr std::size_t kMinBlock = kMaxReadBytes / kMaxReads;
constexpr std::size_t kMaxBlock = std::size_t{1} << 16;

}  // namespace

bool FileBytes::fill(U64 offset, std::size_t count) {
  const bool follows = !cache.empty() && offset == cacheAt + cache.size();
  std::size_t block = std::max(count, follows ? std::min(cache.size() * 2, kMaxBlock) : kMinBlock);
  if (offset >= size()) return false;
  block = static_cast<std::size_t>(std::min<U64>(block, size() - offset));
  if (block < count) count = block;  // what the file holds of it
  if (reads == kMaxReads || count > kMaxReadBytes - readBytes) {
    refused = true;
    return false;
  }
  block = static_cast<std::size_t>(std::min<U64>(block, kMaxReadBytes - readBytes));
  ++reads;
  readBytes += block;
  cache.resize(block);
  cache.resize(file.readAt(offset, cache.data(), block));
  cacheAt = offset;
  return true;
}

std::vector<std::uint8_t> FileBytes::read(U64 offset, std::size_t count) {
  if (!ok() || count == 0) return {};
  const bool cached = offset >= cacheAt && offset - cacheAt <= cache.size() &&
                      (count <= cache.size() - (offset - cacheAt) || cacheAt + cache.size() >= size());
  if (!cached && !fill(offset, count)) return {};
  const U64 from = offset - cacheAt;
  if (from >= cache.size()) return {};
  const auto first = cache.begin() + static_cast<std::ptrdiff_t>(from);
  return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(std::min<U64>(count, cache.end() - first)));
}

int FileBytes::byte(U64 offset) {
  if (offset >= cacheAt && offset - cacheAt < cache.size()) return cache[offset - cacheAt];
  const auto b = read(offset, 1);
  return b.empty() ? -1 : b[0];
}

std::optional<U64> FileBytes::find(U64 offset, std::uint8_t value) {
  // A block at a time: a long run without it costs one search a block.
  for (;;) {
    if (byte(offset) < 0) return std::nullopt;  // the block holding offset
    const std::size_t from = static_cast<std::size_t>(offset - cacheAt);
    const void* hit = std::memchr(cache.data() + from, value, cache.size() - from);
    if (hit != nullptr) return cacheAt + static_cast<U64>(static_cast<const std::uint8_t*>(hit) - cache.data());
    offset = cacheAt + cache.size();
  }
}

U64 be(const std::uint8_t* p, int n) {
  U64 v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

U64 le(const std::uint8_t* p, int n) {
  U64 v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

namespace {

// DICOM: 128 bytes of preamble, then "DICM". OpenCV reads it through a
// library of its own that reads the file through; the browser lists no such
// files, and none is taken.
bool dicomSignature(std::string_view s) { return s.size() >= 132 && s.substr(128, 4) == "DICM"; }

// NITF and DTED, read only through GDAL: not pictures the browser lists
// either.
bool gdalSignature(std::string_view s) {
  return s.substr(0, 4).find("NITF") != std::string_view::npos || (s.size() > 144 && s.substr(140, 4) == "DTED");
}

}  // namespace

const Decoder kDicom{"DICOM", dicomSignature, nullptr};
const Decoder kGdal{"GDAL", gdalSignature, nullptr};

}  // namespace Formats

std::uint64_t InputSize::pictureBytes() const {
  return decodable ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 : 0;
}

std::uint64_t InputSize::decodeBytes() const { return fileBytes + pictureBytes() + (decodable ? workBytes : 0); }

InputSize readInputSize(const std::filesystem::path& path) {
  using namespace Formats;
  InputSize size;
  // A file that reports no bytes is no picture, and is not read: some of
  // them stream without end, or wait for more.
  FileBytes f(path);
  if (!f.ok()) return size;
  size.fileBytes = f.size();
  const std::vector<std::uint8_t> start = f.read(0, kSignatureBytes);
  const std::string_view first(reinterpret_cast<const char*>(start.data()), start.size());
  static const std::array<const Decoder*, 15> decoders = {&kBmp, &kHdr,  &kJpeg, &kWebp,  &kSunRaster,
                                                          &kPxm, &kPam,  &kPfm,  &kTiff,  &kPng,
                                                          &kDicom, &kJp2, &kJ2k, &kExr, &kGdal};
  const auto decoder = std::find_if(decoders.begin(), decoders.end(), [&](const Decoder* d) { return d->signature(first); });
  if (decoder == decoders.end() || (*decoder)->read == nullptr) return size;
  const std::optional<Header> h = (*decoder)->read(f);
  if (!h || f.overBounds() || h->width == 0 || h->height == 0) return size;
  size.known = true;
  // OpenCV refuses such a picture before it allocates anything.
  size.decodable = h->width <= kMaxSide && h->height <= kMaxSide && h->width * h->height <= kMaxPixels;
  if (size.decodable) {
    size.width = static_cast<int>(h->width);
    size.height = static_cast<int>(h->height);
    size.workBytes = h->workBytes;
  }
  return size;
}

}  // namespace PictureHeader
