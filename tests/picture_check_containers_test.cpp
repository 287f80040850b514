// TIFF, WebP, JPEG 2000 and OpenEXR files judged by their headers: taken
// exactly where libtiff, libwebp, OpenJPEG and OpenEXR, through OpenCV,
// decode them in colour, at the size OpenCV gives (turned by a TIFF
// orientation).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "model/input_header.h"
#include "support/picture_rows.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Fills a 3-channel 8-bit picture with uniform noise from OpenCV's global random generator, then
// blurs it with a 5x5 Gaussian of sigma 2 in place. Neighbouring pixels then differ only a little,
// so every encoder below gets an ordinary, non-constant picture. The pixels change from call to
// call; only their size and type stay fixed.
cv::Mat smooth(int width, int height) {
  cv::Mat m(height, width, CV_8UC3);
  cv::randu(m, 0, 255);
  cv::GaussianBlur(m, m, {5, 5}, 2);
  return m;
}

// Encodes through OpenCV's own writers, so these rows hold files as the decoders' libraries
// produce them. A failed encode fails the test with the extension in the message, but the function
// still returns whatever bytes came out (possibly none), so the row still runs.
Bytes encoded(const char* ext, const cv::Mat& m, const std::vector<int>& params = {}) {
  std::vector<uchar> out;
  EXPECT_TRUE(cv::imencode(ext, m, out, params)) << ext;
  return Bytes(out.begin(), out.end());
}

// Appends the low n bytes of v, least significant first; for example v = 0x1234 with n = 2 appends
// 34 then 12.
void putLE(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Appends the low n bytes of v, most significant first; v = 0x1234 with n = 2 appends 12 then 34.
void putBE(Bytes& b, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Overwrites n bytes in place from position at, little-endian; b must already hold at least at + n
// bytes.
void setLE(Bytes& b, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Overwrites n bytes in place from position at, big-endian, as JPEG 2000 boxes and markers need.
void setBE(Bytes& b, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xFF);
}
// Finds the first occurrence of a marker; a missing one fails the test. Callers add fixed offsets
// to the result to reach a field inside the marked structure.
std::size_t find(const Bytes& b, std::string_view what) {
  const std::size_t at = b.find(what);
  EXPECT_NE(at, Bytes::npos) << what;
  return at;
}

// ------------------------------------------------------------------- TIFF

enum : int { kByte = 1, kAscii = 2, kShort = 3, kLong = 4 };

// A TIFF entry; the value "the data" is replaced by the data's offset.
struct Entry {
  // The type fixes each value's width through typeBytes, and so whether the values fit inside the
  // entry.
  int tag, type;
  // Any value equal to kData is written as the data's offset once tiff() knows it.
  std::vector<std::uint64_t> values;
};
// All bits set; tiff() swaps every value equal to it for the offset where the data starts.
constexpr std::uint64_t kData = ~std::uint64_t{0};

// Describes one TIFF file for tiff() to lay out: one directory, any out-of-line values, then the
// data. big selects the BigTIFF layout with 8-byte counts and offsets; little selects "II" byte
// order, otherwise "MM".
struct TiffFile {
  std::vector<Entry> entries;
  Bytes data;
  bool big = false, little = true;
  // When non-zero, tiff() pads the file with zero bytes up to this offset before the data, so
  // offsets past the directory or past the file's end can be built.
  std::uint64_t dataAt = 0;  // 0: right after the directory
  // Where the directory lies (0: after the header); elsewhere, the header is
  // followed at once by the directory's bytes, for a row to place them.
  std::uint64_t dirAt = 0;
};

// Width of one value in bytes: 2 for shorts, 4 for longs, and 1 for every other type, bytes and
// text included.
int typeBytes(int type) { return type == kShort ? 2 : type == kLong ? 4 : 1; }

// The directory right after the header, then the values that do not fit in
// their entries, then the data.
Bytes tiff(TiffFile t) {
  // Writes every multi-byte field in the byte order the header declares, so one builder serves
  // both orders.
  const auto put = [&](Bytes& b, std::uint64_t v, int n) { t.little ? putLE(b, v, n) : putBE(b, v, n); };
  // The two-byte byte-order mark that opens every TIFF.
  Bytes out = t.little ? "II" : "MM";
  // Values of up to 4 bytes (classic) or 8 bytes (BigTIFF) sit inside their entry; entries take 12
  // and 20 bytes.
  const int inlineBytes = t.big ? 8 : 4, entryBytes = t.big ? 20 : 12;
  // By default the directory follows the header at once: the header takes 8 bytes in classic TIFF
  // and 16 in BigTIFF.
  const std::uint64_t dirAt = t.dirAt != 0 ? t.dirAt : (t.big ? 16 : 8);
  // BigTIFF header: version 43, offset size 8, a reserved 0, then the 8-byte directory offset
  // (2+2+2+2+8 = 16 bytes). The classic header is version 42 and a 4-byte offset (2+2+4 = 8
  // bytes).
  if (t.big) {
    put(out, 43, 2), put(out, 8, 2), put(out, 0, 2), put(out, dirAt, 8);
  } else {
    put(out, 42, 2), put(out, dirAt, 4);
  }
  // Directory size: the entry count and the next-directory offset (2+4 = 6 bytes classic, 8+8 = 16
  // BigTIFF) plus the entries. Nine classic entries give 6 + 9·12 = 114 bytes.
  const std::uint64_t dirBytes = (t.big ? 16 : 6) + t.entries.size() * static_cast<std::uint64_t>(entryBytes);
  // Counts the out-of-line values in advance, each padded to an even size, so the data offset is
  // known before any entry is written. Three 8-bit samples take three shorts, 6 bytes, which
  // exceeds the 4 inline bytes and adds 6.
  std::uint64_t blobs = 0;
  for (const Entry& e : t.entries) {
    const std::uint64_t n = e.values.size() * static_cast<std::uint64_t>(typeBytes(e.type));
    if (n > static_cast<std::uint64_t>(inlineBytes)) blobs += n + n % 2;
  }
  // Default data offset, just past the directory and the out-of-line values. For stripped({}) in
  // classic TIFF: 8 + 114 + 6 = 128.
  const std::uint64_t dataAt = t.dataAt != 0 ? t.dataAt : dirAt + dirBytes + blobs;
  Bytes dir, blob;
  // The entry count: 2 bytes in classic TIFF, 8 in BigTIFF.
  put(dir, t.entries.size(), t.big ? 8 : 2);
  for (const Entry& e : t.entries) {
    Bytes values;
    // Encodes the values at their type's width, resolving kData to the data offset, before
    // deciding where they go.
    for (const std::uint64_t v : e.values) put(values, v == kData ? dataAt : v, typeBytes(e.type));
    put(dir, static_cast<std::uint64_t>(e.tag), 2);
    put(dir, static_cast<std::uint64_t>(e.type), 2);
    // The value count, not the byte count: 4 bytes classic, 8 BigTIFF.
    put(dir, e.values.size(), t.big ? 8 : 4);
    // Values too large to fit go after the directory, and the entry holds their offset instead.
    // Odd sizes get a pad byte so the next value starts on an even offset, matching the blobs
    // count used for dataAt.
    if (values.size() > static_cast<std::size_t>(inlineBytes)) {
      put(dir, dirAt + dirBytes + blob.size(), inlineBytes);
      blob += values;
      if (values.size() % 2 != 0) blob.push_back('\0');
    } else {
      // Inline values are padded with zeros to the full field width.
      values.resize(static_cast<std::size_t>(inlineBytes), '\0');
      dir += values;
    }
  }
  // A next-directory offset of 0: the file has only this one directory.
  put(dir, 0, t.big ? 8 : 4);
  // Header, directory and out-of-line values stay contiguous even when dirAt is moved; a row that
  // moves the directory must place these bytes at dirAt itself.
  out += dir + blob;
  // Without an explicit data offset, the data follows at once, exactly where dataAt said.
  if (t.dataAt == 0) return out + t.data;
  out.resize(static_cast<std::size_t>(t.dataAt), '\0');
  return out + t.data;
}

// The default strip is a 5x3 picture with three 8-bit samples, photometric 2 and compression 1.
struct Strip {
  std::uint64_t width = 5, height = 3, samples = 3, bits = 8, photometric = 2, compression = 1;
  std::uint64_t rowsPerStrip = 0;  // 0: the whole height
  std::vector<Entry> extra = {};
  std::vector<int> drop = {};
  // dataBytes sets how many data bytes are made, and count sets what the byte-count entry claims.
  // Setting them apart builds strips that are short or said to be long.
  std::int64_t dataBytes = -1;  // -1: as the samples take
  std::int64_t count = -1;      // -1: the data's size
};

// One strip of made-up samples: the usual entries, some dropped, some added.
TiffFile stripped(const Strip& s) {
  // Bytes per row are rounded up to whole bytes, then multiplied by the height. Default: (5·3·8 +
  // 7) / 8 = 15 per row, 45 in all; a 1-bit grey 5x3 gives (5 + 7) / 8 = 1 per row, 3 in all.
  const std::uint64_t bytes =
      s.dataBytes >= 0 ? static_cast<std::uint64_t>(s.dataBytes) : (s.width * s.samples * s.bits + 7) / 8 * s.height;
  TiffFile t;
  // Samples of i·7 truncated to a byte: a fixed pattern that is not constant.
  for (std::uint64_t i = 0; i < bytes; ++i) t.data.push_back(static_cast<char>(i * 7));
  // The entries are listed in ascending tag order, with the bit depth repeated once for each
  // sample.
  std::vector<Entry> e = {{256, kLong, {s.width}},
                          {257, kLong, {s.height}},
                          {258, kShort, std::vector<std::uint64_t>(s.samples, s.bits)},
                          {259, kShort, {s.compression}},
                          {262, kShort, {s.photometric}},
                          {273, kLong, {kData}},
                          {277, kShort, {s.samples}},
                          {278, kLong, {s.rowsPerStrip != 0 ? s.rowsPerStrip : s.height}},
                          {279, kLong, {s.count >= 0 ? static_cast<std::uint64_t>(s.count) : bytes}}};
  // Drops every listed entry by its tag, so a row can leave out a required field.
  for (const Entry& x : e)
    if (std::find(s.drop.begin(), s.drop.end(), x.tag) == s.drop.end()) t.entries.push_back(x);
  // An extra entry replaces the first entry with the same tag, or is appended. A later extra with
  // the same tag therefore overwrites an earlier one.
  for (const Entry& x : s.extra) {
    auto same = std::find_if(t.entries.begin(), t.entries.end(), [&](const Entry& y) { return y.tag == x.tag; });
    if (same != t.entries.end()) *same = x;
    else t.entries.push_back(x);
  }
  // Keeps the directory in ascending tag order, as TIFF readers expect. Because the sort is
  // stable, duplicate tags keep their insertion order, which the row with the width given twice
  // depends on.
  std::stable_sort(t.entries.begin(), t.entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  return t;
}
// One strip of samples, laid out as a complete file.
Bytes strip(const Strip& s) { return tiff(stripped(s)); }

// Square tiles of a grey picture, each `tile` a side, uncompressed.
Bytes tiled(std::uint64_t width, std::uint64_t height, std::uint64_t tile, std::uint64_t samples = 1) {
  // Tiles needed across and down, rounded up; 16x16 with tiles of 16 gives 1x1.
  const std::uint64_t across = (width + tile - 1) / tile, down = (height + tile - 1) / tile;
  // Each tile holds full tile-sized bytes even at the right and bottom edges, where it reaches
  // past the picture.
  const std::uint64_t bytes = tile * tile * samples;
  TiffFile t;
  // Fills the data for every tile with one constant byte.
  t.data.assign(static_cast<std::size_t>(bytes * across * down), '\x40');
  std::vector<std::uint64_t> offsets, counts;
  // Every tile offset is kData, so all of them resolve to the same dataAt, the start of the data.
  // Each count is a full tile.
  for (std::uint64_t i = 0; i < across * down; ++i) offsets.push_back(kData), counts.push_back(bytes);
  t.entries = {{256, kLong, {width}},
               {257, kLong, {height}},
               {258, kShort, std::vector<std::uint64_t>(samples, 8)},
               {259, kShort, {1}},
               {262, kShort, {samples == 1 ? 1U : 2U}},
               {277, kShort, {samples}},
               {322, kLong, {tile}},
               {323, kLong, {tile}},
               {324, kLong, offsets},
               {325, kLong, counts}};
  // Each tile after the one before.
  Bytes out = tiff(t);
  // Returns the file built above.
  return out;
}

// The same tiles with their offsets pointing at each one in turn.
Bytes tiledApart(std::uint64_t width, std::uint64_t height, std::uint64_t tile) {
  // Lays the file out twice. First, zero offsets fix the size of the header and directory. Then
  // the offsets are filled in and the file is built again; value widths do not depend on the
  // values, so the size does not change. 50x40 with tiles of 32 gives 2·2 = 4 tiles of 1024 bytes.
  TiffFile probe;
  const std::uint64_t across = (width + tile - 1) / tile, down = (height + tile - 1) / tile, n = across * down;
  const std::uint64_t bytes = tile * tile;
  probe.entries = {{256, kLong, {width}},       {257, kLong, {height}}, {258, kShort, {8}}, {259, kShort, {1}},
                   {262, kShort, {1}},          {277, kShort, {1}},     {322, kLong, {tile}}, {323, kLong, {tile}},
                   {324, kLong, std::vector<std::uint64_t>(n, 0)}, {325, kLong, std::vector<std::uint64_t>(n, bytes)}};
  // With no data yet, the built file's size is exactly where the data will start.
  const std::uint64_t dataAt = tiff(probe).size();
  // Entry 8 is the tile-offsets entry in the list above. With 4 tiles and the data at D, the
  // offsets are D, D+1024, D+2048 and D+3072.
  for (std::uint64_t i = 0; i < n; ++i) probe.entries[8].values[i] = dataAt + i * bytes;
  // Fills each tile with one constant byte.
  probe.data.assign(static_cast<std::size_t>(bytes * n), '\x60');
  return tiff(probe);
}

// The second value of each row is the file's bytes and the third is the verdict the header check
// must give. The verdict follows whether OpenCV, through libtiff, decodes the file in colour, as
// the row names note.
std::vector<PictureRow> tiffRows() {
  // A 48x40 source picture shared by the rows that OpenCV writes.
  const cv::Mat img = smooth(48, 40);
  cv::Mat grey, img16, rgba, floats;
  cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
  // Scaling by 256 spreads 8-bit samples over 16 bits: 255 becomes 65280.
  img.convertTo(img16, CV_16U, 256);
  cv::cvtColor(img, rgba, cv::COLOR_BGR2BGRA);
  // Floats in [0, 1], from dividing each 8-bit sample by 255.
  img.convertTo(floats, CV_32F, 1.0 / 255);
  cv::Mat greyFloats;
  grey.convertTo(greyFloats, CV_32F, 1.0 / 255);
  // Each row is a name, the bytes, and the expected verdict; the TIFF built by hand has the 5x3
  // RGB shape unless a row changes it.
  std::vector<PictureRow> rows = {
      {"TIFF written by OpenCV, colour", encoded(".tif", img), true},
      {"TIFF written by OpenCV, grey", encoded(".tif", grey), true},
      {"TIFF written by OpenCV, 16 bits", encoded(".tif", img16), true},
      {"TIFF written by OpenCV, with alpha", encoded(".tif", rgba), true},
      {"TIFF written by OpenCV, uncompressed", encoded(".tif", img, {cv::IMWRITE_TIFF_COMPRESSION, 1}), true},
      {"TIFF written by OpenCV, 32-bit float colour (written as LogLuv)", encoded(".tif", floats), true},
      {"TIFF written by OpenCV, 32-bit float grey (no RGBA reading of floats)", encoded(".tif", greyFloats), false},
      {"TIFF, RGB", strip({}), true},
      {"TIFF, big-endian", [] { TiffFile t = stripped({}); t.little = false; return tiff(t); }(), true},
      {"BigTIFF", [] { TiffFile t = stripped({}); t.big = true; return tiff(t); }(), true},
      {"BigTIFF whose offsets are said to be 4 bytes",
       [] { TiffFile t = stripped({}); t.big = true; Bytes b = tiff(t); setLE(b, 4, 4, 2); return b; }(), false},
      {"TIFF, grey of 1 bit", strip({.samples = 1, .bits = 1, .photometric = 1}), true},
      {"TIFF, grey of 2 bits (OpenCV reads 1, 8, 10-16, 32, 64)", strip({.samples = 1, .bits = 2, .photometric = 1}), false},
      {"TIFF, grey of 4 bits", strip({.samples = 1, .bits = 4, .photometric = 1}), false},
      {"TIFF, grey of 8 bits", strip({.samples = 1, .photometric = 1}), true},
      {"TIFF, grey of 10 bits (no RGBA reading)", strip({.samples = 1, .bits = 10, .photometric = 1}), false},
      {"TIFF, grey of 12 bits", strip({.samples = 1, .bits = 12, .photometric = 1}), false},
      {"TIFF, grey of 16 bits", strip({.samples = 1, .bits = 16, .photometric = 1}), true},
      {"TIFF, RGB of 16 bits", strip({.bits = 16}), true},
      {"TIFF, grey of 32-bit unsigned samples", strip({.samples = 1, .bits = 32, .photometric = 1}), false},
      {"TIFF, grey of 32-bit signed samples",
       strip({.samples = 1, .bits = 32, .photometric = 1, .extra = {{339, kShort, {2}}}}), false},
      {"TIFF, grey of 32-bit floats", strip({.samples = 1, .bits = 32, .photometric = 1, .extra = {{339, kShort, {3}}}}),
       false},
      {"TIFF, grey of 64-bit floats", strip({.samples = 1, .bits = 64, .photometric = 1, .extra = {{339, kShort, {3}}}}),
       false},
      {"TIFF, 8-bit signed samples", strip({.extra = {{339, kShort, {2, 2, 2}}}}), true},
      {"TIFF, 8-bit samples of no format", strip({.extra = {{339, kShort, {4, 4, 4}}}}), false},
      {"TIFF, 16-bit float samples", strip({.samples = 1, .bits = 16, .photometric = 1, .extra = {{339, kShort, {3}}}}),
       false},
      {"TIFF, CMYK of 8 bits", strip({.samples = 4, .photometric = 5}), true},
      {"TIFF, CMYK of 16 bits", strip({.samples = 4, .bits = 16, .photometric = 5}), false},
      {"TIFF, CMYK with a fifth sample", strip({.samples = 5, .photometric = 5}), false},
      {"TIFF, separated inks other than CMYK", strip({.samples = 4, .photometric = 5, .extra = {{332, kShort, {2}}}}),
       false},
      {"TIFF, palette with its colours", strip({.samples = 1, .photometric = 3, .extra = {{320, kShort, std::vector<std::uint64_t>(768, 9)}}}), true},
      {"TIFF, 8-bit palette without colours (read as grey)", strip({.samples = 1, .photometric = 3}), true},
      {"TIFF, 4-bit palette without colours", strip({.samples = 1, .bits = 4, .photometric = 3}), false},
      {"TIFF, YCbCr subsampled 2x2",
       strip({.width = 4, .height = 4, .photometric = 6, .extra = {{530, kShort, {2, 2}}}, .dataBytes = 24}), true},
      {"TIFF, YCbCr subsampled 3x3", strip({.width = 6, .height = 6, .photometric = 6, .extra = {{530, kShort, {3, 3}}}}),
       false},
      {"TIFF, CIE L*a*b*", strip({.photometric = 8}), true},
      {"TIFF, RGBA", strip({.samples = 4, .extra = {{338, kShort, {2}}}}), true},
      {"TIFF, grey and alpha", strip({.samples = 2, .photometric = 1, .extra = {{338, kShort, {2}}}}), true},
      {"TIFF, RGB of two colour samples", strip({.samples = 2}), false},
      {"TIFF, transparency mask photometric", strip({.samples = 1, .photometric = 4}), false},
      {"TIFF without a photometric", strip({.drop = {262}}), false},
      {"TIFF without samples a pixel (RGB of one sample)", strip({.drop = {277}}), false},
      {"TIFF without bits a sample (one bit, RGB)", strip({.drop = {258}}), false},
      {"TIFF, grey without bits a sample", strip({.samples = 1, .photometric = 1, .drop = {258}}), true},
      {"TIFF without strip offsets", strip({.drop = {273}}), false},
      {"TIFF without byte counts, one strip", strip({.drop = {279}}), true},
      {"TIFF with byte count 0, one strip", strip({.count = 0}), true},
      {"TIFF whose one uncompressed strip is said to run past the end", strip({.count = 5000}), true},
      {"TIFF whose strip is cut short", strip({.dataBytes = 20, .count = 45}), false},
      {"TIFF whose strip lies past the end",
       [] { TiffFile t = stripped({}); t.dataAt = 4000; Bytes b = tiff(t); return b.substr(0, 300); }(), false},
      {"TIFF, rows per strip 0", strip({.rowsPerStrip = 0xFFFFFFFFULL + 1}), false},
      {"TIFF, three strips in one offset", strip({.rowsPerStrip = 1}), false},
      {"TIFF, rows per strip beyond OpenCV's 2^24, uncompressed (libtiff cuts the strip)",
       strip({.rowsPerStrip = (1U << 24) + 1}), true},
      {"TIFF, rows per strip beyond 2^24, compressed", strip({.compression = 5, .rowsPerStrip = (1U << 24) + 1}), false},
      {"TIFF, rows per strip of the largest value", strip({.rowsPerStrip = 0xFFFFFFFF}), true},
      {"TIFF, rows per strip so large no strip is counted", strip({.rowsPerStrip = 0xFFFFFFFE}), false},
      {"TIFF, a compression libtiff does not know (decoded as nothing)", strip({.compression = 12345}), true},
      {"TIFF, deflate", [] {
         // 45 bytes: the uncompressed size of the default 5x3 RGB strip (15 bytes a row, 3 rows).
         Bytes raw(45, '\x33');
         // compressBound gives a buffer large enough for any input; compress then sets n to the
         // length it actually wrote, and the buffer is cut to that.
         uLongf n = compressBound(45);
         Bytes z(n, '\0');
         compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), 45);
         z.resize(n);
         // stripped still makes 45 raw bytes, which the deflated stream replaces. The data offset
         // comes from the directory alone, so the different data length does not move it.
         TiffFile t = stripped({.compression = 8, .count = static_cast<std::int64_t>(n)});
         t.data = z;
         return tiff(t);
       }(), true},
      {"TIFF, JPEG-compressed of 16 bits", strip({.bits = 16, .compression = 7}), false},
      {"TIFF, CCITT group 4 of 8 bits", strip({.samples = 1, .photometric = 0, .compression = 4}), false},
      {"TIFF, LZW with a predictor of 1-bit samples",
       strip({.samples = 1, .bits = 1, .photometric = 1, .compression = 5, .extra = {{317, kShort, {2}}}}), false},
      {"TIFF, SGI log compression of RGB", strip({.compression = 34676}), false},
      {"TIFF, planes apart", [] {
         // Planar configuration 2 gives each sample its own strip. Tag 284 sorts after 279, so
         // entry 5 is still the strip offsets and entry 8 the byte counts. Three longs take 12
         // bytes and go out of line, and tiff() counts them again. All three offsets meet at one
         // dataAt, each plane 15 bytes.
         TiffFile t = stripped({.extra = {{284, kShort, {2}}}});
         t.entries[5] = {273, kLong, {kData, kData, kData}};
         t.entries[8] = {279, kLong, {15, 15, 15}};
         return tiff(t);
       }(), true},
      {"TIFF, planes apart, the last plane's strip past the end", [] {
         // With the extra 284 entry, ten entries take 6 + 120 = 126 bytes and the out-of-line
         // values 6 + 12 + 12 = 30. The data starts at 8 + 126 + 30 = 164 and the file ends at
         // 209, far short of offset 4000.
         TiffFile t = stripped({.extra = {{284, kShort, {2}}}});
         t.entries[5] = {273, kLong, {kData, kData, 4000}};
         t.entries[8] = {279, kLong, {15, 15, 15}};
         return tiff(t);
       }(), true},
      {"TIFF, planes apart, the first plane's strip past the end", [] {
         // The same layout, but it is the first plane whose strip is placed at 4000, beyond the
         // 209-byte file.
         TiffFile t = stripped({.extra = {{284, kShort, {2}}}});
         t.entries[5] = {273, kLong, {4000, kData, kData}};
         t.entries[8] = {279, kLong, {15, 15, 15}};
         return tiff(t);
       }(), false},
      {"TIFF, planar configuration 3", strip({.extra = {{284, kShort, {3}}}}), false},
      {"TIFF, tiles of 32 (1 KiB each)", tiledApart(50, 40, 32), true},
      {"TIFF, tiles of 16 in RGB (768 bytes: libtiff's read buffer is 1 KiB)", tiled(16, 16, 16, 3), false},
      {"TIFF, tiles of 2^24 + 16 a side", [] {
         // 1024 bytes of data for one tile whose width is 2^24 + 16 while its length is 32.
         TiffFile t;
         t.data.assign(1024, '\0');
         t.entries = {{256, kLong, {20}}, {257, kLong, {20}}, {258, kShort, {8}}, {259, kShort, {1}}, {262, kShort, {1}},
                      {277, kShort, {1}}, {322, kLong, {(1U << 24) + 16}}, {323, kLong, {32}}, {324, kLong, {kData}},
                      {325, kLong, {1024}}};
         return tiff(t);
       }(), false},
      {"TIFF, tiles of only a width", [] {
         // A tile width is given but no tile length; the rest matches a 20x20 grey picture.
         TiffFile t;
         t.data.assign(1024, '\0');
         t.entries = {{256, kLong, {20}}, {257, kLong, {20}}, {258, kShort, {8}}, {259, kShort, {1}},
                      {262, kShort, {1}}, {277, kShort, {1}}, {322, kLong, {32}}, {324, kLong, {kData}}, {325, kLong, {1024}}};
         return tiff(t);
       }(), false},
      {"TIFF, width given twice: the first holds",
       [] { TiffFile t = stripped({}); t.entries.insert(t.entries.begin() + 1, {256, kLong, {9}}); return tiff(t); }(),
       true},
      {"TIFF, a directory of no entries", Bytes("II*\0\x08\0\0\0\0\0\0\0\0\0", 14), false},
      {"TIFF, a directory past the end", Bytes("II*\0\x00\x10\0\0\0\0", 10), false},
      {"TIFF, first directory at offset 0", Bytes("II*\0\0\0\0\0\0\0\0\0", 12), false},
      {"TIFF, width of a text", strip({.extra = {{256, kAscii, {'5', 0}}}}), false},
      {"TIFF, width as a short", strip({.extra = {{256, kShort, {5}}}}), true},
      {"TIFF, bits a sample given for more samples than there are", strip({.extra = {{258, kShort, {8, 8, 8, 8, 8}}}}),
       true},
      {"TIFF, bits a sample unlike between samples", strip({.extra = {{258, kShort, {8, 8, 16}}}}), false},
      {"TIFF, bits a sample said to be 2^30 values, past the end",
       [] {
         // Four shorts take 8 bytes and go out of line. The search finds the bits-per-sample entry
         // by its tag, type and count as put() lays them out little-endian. Adding 4 skips the tag
         // and type, so the count is overwritten with 2^30 while the offset stays put.
         Bytes b = strip({.extra = {{258, kShort, {8, 8, 8, 8}}}});
         setLE(b, find(b, Bytes("\x02\x01\x03\0\x04\0\0\0", 8)) + 4, std::uint64_t{1} << 30, 4);
         return b;
       }(),
       false},
  };
  // Each orientation: 5 to 8 turn the 5x3 picture to 3x5 (the row checks
  // OpenCV's size).
  for (std::uint64_t o = 0; o <= 9; ++o) {
    // Orientations 0 to 9 include values outside 1 to 8, and all are expected to pass, both for
    // 8-bit and 16-bit samples.
    rows.push_back({"TIFF, orientation " + std::to_string(o), strip({.extra = {{274, kShort, {o}}}}), true});
    rows.push_back(
        {"TIFF of 16 bits, orientation " + std::to_string(o), strip({.bits = 16, .extra = {{274, kShort, {o}}}}), true});
  }
  // Up to the bounds: directories of many entries, many strips.
  {
    // 1000 extra tags plus the 9 usual entries make 1009; the 40000 range sorts after every usual
    // tag.
    Strip s;
    for (int tag = 40000; tag < 41000; ++tag) s.extra.push_back({tag, kShort, {1}});
    rows.push_back({"TIFF, a directory of 1009 entries", strip(s), true});
    Strip most;
    for (int tag = 40000; tag < 44087; ++tag) most.extra.push_back({tag, kShort, {1}});
    // 4087 extra tags plus 9 make 4096 entries; the one added next makes 4097, which must fail.
    rows.push_back({"TIFF, a directory of 4096 entries", strip(most), true});
    most.extra.push_back({50000, kShort, {1}});
    rows.push_back({"TIFF, a directory of 4097 entries", strip(most), false});
  }
  {
    // 40,000 strips of one row: 320 KB of offsets and counts.
    TiffFile t;
    // A 2-pixel-wide grey picture of 40000 one-row strips, each 2 bytes. 40000 offsets and 40000
    // counts of 4 bytes each make 320,000 bytes of out-of-line values.
    const std::uint64_t h = 40000;
    t.entries = {{256, kLong, {2}}, {257, kLong, {h}}, {258, kShort, {8}}, {259, kShort, {1}}, {262, kShort, {1}},
                 {273, kLong, std::vector<std::uint64_t>(h, 0)}, {277, kShort, {1}}, {278, kLong, {1}},
                 {279, kLong, std::vector<std::uint64_t>(h, 2)}};
    // Built once with zero offsets to learn where the data starts; the directory's size does not
    // change when the offsets change.
    const std::uint64_t at = tiff(t).size();
    // Entry 5 is the strip offsets. Strip i starts 2·i bytes after the data's start, so the strips
    // lie end to end.
    for (std::uint64_t i = 0; i < h; ++i) t.entries[5].values[i] = at + 2 * i;
    t.data.assign(static_cast<std::size_t>(2 * h), '\x10');
    rows.push_back({"TIFF of 40000 strips", tiff(t), true});
  }
  {
    // The directory 3 GiB into a sparse file, its strip after it.
    TiffFile t = stripped({});
    // 3 GiB still fits the classic 4-byte directory offset. The strip follows the directory,
    // because dataAt defaults to dirAt + dirBytes + blobs.
    t.dirAt = std::uint64_t{3} << 30;
    const Bytes b = tiff(t);
    // Only the 8-byte header opens the file; the fourth field places the directory, the
    // out-of-line values and the data at dirAt, leaving the gap between sparse.
    rows.push_back({"TIFF whose directory lies 3 GiB into the file", b.substr(0, 8), true, {{t.dirAt, b.substr(8)}}});
  }
  return rows;
}

// ------------------------------------------------------------------- WebP

Bytes chunk(const char* tag, const Bytes& payload) {
  Bytes c(tag, 4);
  putLE(c, payload.size(), 4);
  c += payload;
  if (payload.size() % 2 != 0) c.push_back('\0');
  return c;
}
// Starts with a placeholder for the size, then writes the RIFF size as the whole length minus the
// 8 bytes of "RIFF" and the size field.
Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes b = "RIFF____WEBP";
  for (const Bytes& c : chunks) b += c;
  setLE(b, 4, b.size() - 8, 4);
  return b;
}
// The 10-byte extended-header payload: 4 bytes of flags, then canvas width and height minus one in
// 3 bytes each; 48x40 is stored as 47 and 39.
Bytes vp8x(std::uint32_t flags, int w, int h) {
  Bytes p;
  putLE(p, flags, 4);
  putLE(p, static_cast<std::uint64_t>(w - 1), 3);
  putLE(p, static_cast<std::uint64_t>(h - 1), 3);
  return chunk("VP8X", p);
}
// An alpha chunk of `size` bytes: the first is the header byte a row chooses, the rest are 0x80.
Bytes alph(std::uint8_t head, std::size_t size) {
  Bytes a(size, '\x80');
  a[0] = static_cast<char>(head);
  return chunk("ALPH", a);
}

// Lossy and lossless sources are encoded once, and the rows are built by cutting, patching or
// rewrapping them.
std::vector<PictureRow> webpRows() {
  const cv::Mat img = smooth(48, 40);
  cv::Mat rgba;
  cv::cvtColor(img, rgba, cv::COLOR_BGR2BGRA);
  // Column 0 gets alpha 10, so the picture carries transparency for the encoder to keep.
  for (int y = 0; y < rgba.rows; ++y) rgba.at<cv::Vec4b>(y, 0)[3] = 10;
  const Bytes lossy = encoded(".webp", img, {cv::IMWRITE_WEBP_QUALITY, 80});
  // OpenCV writes WebP losslessly for quality values above 100, so 101 selects lossless.
  const Bytes lossless = encoded(".webp", img, {cv::IMWRITE_WEBP_QUALITY, 101});
  // Dropping the first 12 bytes ("RIFF", the size and "WEBP") leaves the picture's own chunk,
  // ready to be rewrapped after an extended header.
  const Bytes frame = lossy.substr(12), losslessFrame = lossless.substr(12);
  // Reads the little-endian RIFF size at offset 4 and writes it back shifted by delta. The rest of
  // the bytes are untouched, so the size no longer matches the file.
  const auto withRiffSize = [](Bytes b, std::int64_t delta) {
    std::uint64_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<std::uint8_t>(b[4 + i]);
    setLE(b, 4, static_cast<std::uint64_t>(static_cast<std::int64_t>(size) + delta), 4);
    return b;
  };
  // An extended header, then 1000 filler chunks of 18 bytes each (8 of header and 10 of payload),
  // then the picture.
  std::vector<Bytes> many = {vp8x(0, 48, 40)};
  for (int i = 0; i < 1000; ++i) many.push_back(chunk("XTRA", Bytes(10, '\x01')));
  many.push_back(frame);
  // Offset 16 is the first chunk's size field, after the 12-byte RIFF header and the 4-byte tag. A
  // cut at 34 keeps the header, the 18-byte extended chunk and only the next chunk's tag.
  return {
      {"WebP lossy written by OpenCV", lossy, true},
      {"WebP lossless written by OpenCV", lossless, true},
      {"WebP lossless with alpha", encoded(".webp", rgba, {cv::IMWRITE_WEBP_QUALITY, 101}), true},
      {"WebP lossy with alpha", encoded(".webp", rgba, {cv::IMWRITE_WEBP_QUALITY, 80}), true},
      {"WebP extended, lossy", riff({vp8x(0, 48, 40), frame}), true},
      {"WebP extended, lossless", riff({vp8x(0, 48, 40), losslessFrame}), true},
      {"WebP extended, alpha flag", riff({vp8x(0x10, 48, 40), frame}), true},
      {"WebP extended, animated", riff({vp8x(0x02, 48, 40), frame}), false},
      {"WebP extended, canvas wider than the picture", riff({vp8x(0, 49, 40), frame}), false},
      {"WebP extended, canvas of 2^32 pixels", riff({vp8x(0, 1 << 16, 1 << 16), frame}), false},
      {"WebP extended chunk of 11 bytes", [&] { Bytes b = riff({vp8x(0, 48, 40), frame}); setLE(b, 16, 11, 4); return b; }(),
       false},
      {"WebP extended, ICC profile", riff({vp8x(0x20, 48, 40), chunk("ICCP", Bytes(101, '\x07')), frame}), true},
      {"WebP extended, EXIF", riff({vp8x(0x08, 48, 40), chunk("EXIF", Bytes(20, '\x01')), losslessFrame}), true},
      {"WebP extended, raw alpha plane", riff({vp8x(0x10, 48, 40), alph(0, 1 + 48 * 40), frame}), true},
      {"WebP extended, raw alpha plane a byte short", riff({vp8x(0x10, 48, 40), alph(0, 48 * 40), frame}), false},
      {"WebP extended, alpha of unknown preprocessing", riff({vp8x(0x10, 48, 40), alph(0x30, 1 + 48 * 40), frame}),
       false},
      {"WebP extended, alpha of unknown method, flag off", riff({vp8x(0, 48, 40), alph(0x03, 1 + 48 * 40), frame}),
       false},
      {"WebP extended, 1000 chunks before the picture", riff(many), true},
      {"WebP extended, a chunk of 900 KB before the picture",
       riff({vp8x(0, 48, 40), chunk("XTRA", Bytes(900000, '\x01')), frame}), true},
      {"WebP extended without a picture chunk", riff({vp8x(0, 48, 40), Bytes(20, '\0')}), false},
      {"WebP extended, cut after its first chunk", riff({vp8x(0, 48, 40), frame}).substr(0, 34), false},
      {"WebP whose RIFF size runs past the end", withRiffSize(lossy, 2), false},
      {"WebP whose RIFF size ends before the picture's chunk", withRiffSize(lossy, -2), false},
      {"WebP with bytes after its RIFF", lossy + Bytes(2, '\0'), true},
      {"WebP lossy, picture chunk cut short",
       [&] { Bytes b = lossy.substr(0, lossy.size() - 10); setLE(b, 4, b.size() - 8, 4); return b; }(), false},
      {"WebP of 31 bytes", lossy.substr(0, 31), false},
      {"WebP lossless of version 1", [&] { Bytes b = lossless; b[24] = static_cast<char>(b[24] | 0x20); return b; }(),
       false},
      {"WebP lossy, not a key frame", [&] { Bytes b = lossy; b[20] = static_cast<char>(b[20] | 1); return b; }(), false},
  };
}

// ------------------------------------------------------------ JPEG 2000

std::vector<PictureRow> jpeg2000Rows() {
  // Colour, grey, 16-bit and alpha sources, all from one 48x40 picture.
  const cv::Mat img = smooth(48, 40);
  cv::Mat grey, img16, rgba;
  cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
  img.convertTo(img16, CV_16U, 256);
  cv::cvtColor(img, rgba, cv::COLOR_BGR2BGRA);
  const Bytes jp2 = encoded(".jp2", img), jp2Grey = encoded(".jp2", grey);
  // Takes everything after the "jp2c" tag as the raw codestream; this assumes that box runs to the
  // file's end.
  const auto codestream = [](const Bytes& j) { return j.substr(j.find("jp2c") + 4); };
  // The codestream opens with the SOC and SIZ markers, so the rows reach SIZ fields at fixed
  // offsets. Offset 8 holds the width, 16 the horizontal origin, 24 the tile width, and 42 the
  // first component's depth minus one with 0x80 as its sign. Offset 43 holds that component's
  // horizontal subsampling, and 45 and 48 the next components' depths.
  const Bytes j2k = codestream(jp2);
  // The colour-specification box holds, after its tag, a method byte, a precedence byte, an
  // approximation byte and a 4-byte big-endian enumerated colour space. Offset 10 from the tag is
  // that value's low byte.
  const auto colour = [&](Bytes b, std::uint8_t space) {
    b[find(b, "colr") + 10] = static_cast<char>(space);
    return b;
  };
  // Sets one byte at a fixed offset and returns the changed copy.
  const auto edited = [](Bytes b, std::size_t at, char v) {
    b[at] = v;
    return b;
  };
  // Overwrites the first occurrence of a 4-byte box tag, so readers no longer see that box.
  const auto renamed = [&](Bytes b, const char* from, const char* to) {
    std::memcpy(&b[find(b, from)], to, 4);
    return b;
  };
  // Writes a 4-byte big-endian field at a fixed offset, as SIZ fields and box lengths are stored.
  const auto siz = [](Bytes b, std::size_t at, std::uint32_t v) {
    setBE(b, at, v, 4);
    return b;
  };
  // A box before the codestream's, its length running past the file's end,
  // or the codestream's own length running past it.
  const auto xmlPastTheEnd = [&] {
    const std::size_t at = find(jp2, "jp2c") - 4;
    Bytes box;
    putBE(box, 12 + (jp2.size() - at) + 1000, 4);
    return Bytes(jp2).insert(at, box + "xml <a/>");
  }();
  // The codestream box's own length is set 1000 bytes past the file's end, while every other byte
  // stays as written.
  const auto codestreamPastTheEnd = [&] {
    const std::size_t at = find(jp2, "jp2c") - 4;
    return siz(jp2, at, static_cast<std::uint32_t>(jp2.size() - at + 1000));
  }();
  return {
      {"JP2 written by OpenCV, colour", jp2, true},
      {"JP2 written by OpenCV, grey", jp2Grey, true},
      {"JP2 written by OpenCV, 16 bits", encoded(".jp2", img16), true},
      {"JP2 written by OpenCV, with alpha", encoded(".jp2", rgba), true},
      {"JP2, CMYK", colour(jp2, 12), false},
      {"JP2, e-sYCC", colour(jp2, 24), false},
      {"JP2, sYCC", colour(jp2, 18), true},
      {"JP2, colour said grey", colour(jp2, 17), true},
      {"JP2, grey said sRGB (one component read as RGB)", colour(jp2Grey, 16), false},
      {"JP2, grey of an unknown colour space", colour(jp2Grey, 99), false},
      {"JP2, image header wider than the codestream", [&] {
         // The image-header box holds, after its tag, a 4-byte height then a 4-byte width, so
         // offset 11 is the width's low byte. Adding one makes the header say 49 wide while the
         // codestream says 48.
         Bytes b = jp2;
         b[find(b, "ihdr") + 11] = static_cast<char>(b[find(b, "ihdr") + 11] + 1);
         return b;
       }(), false},
      {"JP2 without its file type box", renamed(jp2, "ftyp", "ftyq"), false},
      {"JP2 without its header box", renamed(jp2, "jp2h", "jp2x"), false},
      {"JP2 whose codestream box runs past the file's end", codestreamPastTheEnd, true},
      {"JP2 of a box before its codestream running past the file's end", xmlPastTheEnd, false},
      {"J2K codestream, colour", j2k, true},
      {"J2K codestream, grey (read as RGB)", codestream(jp2Grey), false},
      {"J2K codestream, with alpha", codestream(encoded(".jp2", rgba)), true},
      {"J2K, a signed component", edited(j2k, 42, static_cast<char>(j2k[42] | 0x80)), false},
      {"J2K, a component subsampled", edited(j2k, 43, 2), false},
      {"J2K, a component of subsampling 0", edited(j2k, 43, 0), false},
      {"J2K, components of 7 bits", [&] { Bytes b = j2k; b[42] = b[45] = b[48] = 6; return b; }(), false},
      {"J2K, one component of 7 bits", edited(j2k, 42, 6), true},
      {"J2K, a component of 32 bits", edited(j2k, 42, 31), false},
      {"J2K, the picture off the origin", siz(siz(j2k, 16, 2), 8, 50), false},
      {"J2K, tiles of width 0", siz(j2k, 24, 0), false},
      {"J2K cut in its main header", j2k.substr(0, 60), false},
  };
}

// ---------------------------------------------------------------- OpenEXR

std::vector<PictureRow> exrRows() {
  // A 48x40 float picture in [0, 1], in colour and in grey, because OpenCV writes OpenEXR from
  // float data.
  cv::Mat img, grey;
  smooth(48, 40).convertTo(img, CV_32F, 1.0 / 255);
  cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
  const Bytes exr = encoded(".exr", img);
  // Copies the bytes of `to` over the first occurrence of `from`, keeping the file's length.
  const auto renamed = [&](Bytes b, std::string_view from, std::string_view to) {
    std::memcpy(&b[find(b, from)], to.data(), to.size());
    return b;
  };
  // The value of an attribute, after its name and type.
  const auto value = [&](const Bytes& b, std::string_view name, std::string_view type) {
    // An attribute is its name, a NUL, its type name, a NUL, a 4-byte size, then the value. For
    // "compression" of type "compression" the value lies 11+1+11+1+4 = 28 bytes after the name.
    return find(b, name) + name.size() + 1 + type.size() + 1 + 4;
  };
  // Replaces a float attribute's value with v, copied in the machine's byte order.
  const auto withFloat = [&](std::string_view name, float v) {
    Bytes b = exr;
    std::memcpy(&b[value(b, name, "float")], &v, 4);
    return b;
  };
  // The compression and lineOrder attributes have types named like the attributes, so the name
  // doubles as the type; their one-byte values are overwritten.
  const auto withByte = [&](std::string_view name, char v) {
    Bytes b = exr;
    b[value(b, name, name)] = v;
    return b;
  };
  // Byte 4 is the version number, and byte 5 carries the flags the rows set: 0x02 tiled, 0x04 long
  // names, 0x08 deep data.
  const auto withVersion = [&](char flags) {
    Bytes b = exr;
    b[5] = flags;
    return b;
  };
  // The size field lies 4 bytes before the value; only that field changes, and the value keeps its
  // real length.
  const auto withSize = [&](std::string_view name, std::string_view type, std::uint32_t size) {
    Bytes b = exr;
    setLE(b, value(b, name, type) - 4, size, 4);
    return b;
  };
  // An attribute put last in the header, the offsets of the chunks after it
  // moved on.
  const auto withAttribute = [&](std::string_view name, std::string_view type, std::uint32_t size, const Bytes& v) {
    Bytes b = exr;
    const std::size_t end = value(b, "screenWindowWidth", "float") + 4, table = end + 1;
    std::uint64_t first = 0;
    std::memcpy(&first, &b[table], 8);
    Bytes a = Bytes(name) + '\0' + Bytes(type) + '\0';
    putLE(a, size, 4);
    a += v;
    // Each table entry is an 8-byte offset; the loop stops where the first chunk begins.
    for (std::size_t at = table; at < first; at += 8) {
      std::uint64_t offset = 0;
      std::memcpy(&offset, &b[at], 8);
      setLE(b, at, offset + a.size(), 8);
    }
    // The attribute goes in just before the closing NUL, so it becomes the header's last
    // attribute.
    return b.insert(end, a);
  };
  // Seven 4-byte integers, 28 bytes in all, the last being the perforations per count that a row
  // sets to 0.
  const auto keycode = [](std::uint32_t perfsPerCount) {
    Bytes k;
    for (const std::uint32_t v : {1U, 2U, 3U, 4U, 5U, 4U, perfsPerCount}) putLE(k, v, 4);
    return k;
  };
  // A 4-byte length followed by text; "abc" and "d" take 4+3 + 4+1 = 12 bytes. Claiming 2 for "d"
  // makes the last text run past those 12 bytes.
  const auto strings = [](std::uint32_t length, const Bytes& text) {
    Bytes s;
    putLE(s, length, 4);
    return s + text;
  };
  // OpenCV writes each float picture as given, colour or grey, half floats or PIZ, and the rows
  // then patch that one file.
  return {
      {"OpenEXR written by OpenCV, colour", exr, true},
      {"OpenEXR written by OpenCV, grey", encoded(".exr", grey), true},
      {"OpenEXR written by OpenCV, half floats", encoded(".exr", img, {cv::IMWRITE_EXR_TYPE, cv::IMWRITE_EXR_TYPE_HALF}),
       true},
      {"OpenEXR written by OpenCV, PIZ",
       encoded(".exr", img, {cv::IMWRITE_EXR_COMPRESSION, cv::IMWRITE_EXR_COMPRESSION_PIZ}), true},
      {"OpenEXR without channels", renamed(exr, "channels", "chanXels"), false},
      {"OpenEXR of channels U, V, W", renamed(renamed(renamed(exr, "B\0", "U"), "G\0", "V"), "R\0", "W"), false},
      {"OpenEXR of channels U, Y, W", renamed(renamed(renamed(exr, "B\0", "U"), "G\0", "Y"), "R\0", "W"), true},
      {"OpenEXR of an unknown compression", withByte("compression", 10), false},
      {"OpenEXR of line order 3", withByte("lineOrder", 3), false},
      {"OpenEXR of random line order in scan lines", withByte("lineOrder", 2), false},
      {"OpenEXR of pixel aspect ratio 0", withFloat("pixelAspectRatio", 0), false},
      {"OpenEXR of pixel aspect ratio 2e6", withFloat("pixelAspectRatio", 2e6F), false},
      {"OpenEXR of a negative screen window", withFloat("screenWindowWidth", -1), false},
      {"OpenEXR whose data window ends before it starts",
       [&] { Bytes b = exr; setLE(b, value(b, "dataWindow", "box2i") + 8, static_cast<std::uint32_t>(-3), 4); return b; }(),
       false},
      {"OpenEXR of version 3", [&] { Bytes b = exr; b[4] = 3; return b; }(), false},
      {"OpenEXR said tiled, without tiles", withVersion(0x02), false},
      {"OpenEXR said to hold deep data", withVersion(0x08), false},
      {"OpenEXR of an unknown flag", withVersion(0x20), false},
      {"OpenEXR of long names", withVersion(0x04), true},
      // Values read as their types say, whatever their size fields say.
      {"OpenEXR whose data window's size field says 17", withSize("dataWindow", "box2i", 17), true},
      {"OpenEXR whose data window's size field says -1", withSize("dataWindow", "box2i", 0xFFFFFFFF), false},
      {"OpenEXR whose channel list's size field reaches over its compression and data window",
       withSize("channels", "chlist", static_cast<std::uint32_t>(find(exr, "displayWindow") - value(exr, "channels", "chlist"))),
       true},
      {"OpenEXR of an int whose size field says 300", withAttribute("note", "int", 300, Bytes(4, '\x07')), true},
      {"OpenEXR of an int of the 300 bytes its size field says (the rest read as a name)",
       withAttribute("note", "int", 300, Bytes(300, 'x')), false},
      {"OpenEXR of a key code", withAttribute("keyCode", "keycode", 28, keycode(64)), true},
      {"OpenEXR of a key code of 0 perforations a count", withAttribute("keyCode", "keycode", 28, keycode(0)), false},
      {"OpenEXR of texts", withAttribute("notes", "stringvector", 12, strings(3, "abc") + strings(1, "d")), true},
      {"OpenEXR of texts whose last runs past their size",
       withAttribute("notes", "stringvector", 12, strings(3, "abc") + strings(2, "d")), false},
  };
}

// Each test runs every row of its format through the shared verdict check.
TEST(PictureCheckContainers, TiffAsLibtiffReadsItForOpenCv) { expectPictureVerdicts(tiffRows()); }
TEST(PictureCheckContainers, WebpAsLibwebpReadsItForOpenCv) { expectPictureVerdicts(webpRows()); }
TEST(PictureCheckContainers, Jpeg2000AsOpenJpegReadsItForOpenCv) { expectPictureVerdicts(jpeg2000Rows()); }
TEST(PictureCheckContainers, OpenExrAsTheLibraryReadsItForOpenCv) { expectPictureVerdicts(exrRows()); }

// The plan counts the second picture OpenCV makes while it turns a TIFF a
// quarter, and gives the turned size.
TEST(PictureCheckContainers, ATurnedTiffIsPlannedTurnedWithItsSecondPicture) {
  // The temporary directory holds two files built alike, except for the orientation entry.
  TempDir tmp;
  const fs::path plain = tmp.path() / "plain.tif", turned = tmp.path() / "turned.tif";
  writeFile(plain, strip({.width = 400, .height = 300}));
  // Orientation 6 is one of the values that turn the picture a quarter, so its 400x300 samples
  // become 300x400.
  writeFile(turned, strip({.width = 400, .height = 300, .extra = {{274, kShort, {6}}}}));
  // Both files are read only through their headers.
  const PictureHeader::InputSize a = PictureHeader::readInputSize(plain), b = PictureHeader::readInputSize(turned);
  ASSERT_TRUE(a.known && b.known);
  EXPECT_EQ(a.width, 400);
  EXPECT_EQ(a.height, 300);
  EXPECT_EQ(b.width, 300);
  EXPECT_EQ(b.height, 400);
  // The turned plan must count at least one more 400·300·3 = 360,000-byte colour picture, the
  // turned copy OpenCV makes.
  EXPECT_GE(b.workBytes, a.workBytes + 400 * 300 * 3);
}

}  // namespace
