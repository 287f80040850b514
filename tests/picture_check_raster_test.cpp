// Bitmaps, the PNM family (PBM, PGM, PPM, PAM), PFM, Sun raster and
// Radiance files judged by their headers: taken exactly where OpenCV's own
// decoders of these formats decode them in colour, at the size they give.
// Each table holds files OpenCV wrote and crafted ones at the edges of what
// the decoder reads; every row is checked against OpenCV itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "images_test_util.h"
#include "support/byte_strings.h"
#include "support/picture_rows.h"

namespace {

using namespace std::string_literals;

// Default size of the pictures OpenCV encodes for these rows; the crafted headers mostly use their
// own size of 3 x 4 instead.
constexpr int kWidth = 37, kHeight = 23;
// 2^20 = 1048576 bytes; the rows whose header runs on past its bounds use 80 * kMiB as the
// position of their continuation.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Every OpenCV-written picture here starts from this gradient, so grey, alpha, 16-bit and float
// variants all share its content and default 37 x 23 size.
cv::Mat colour(int width = kWidth, int height = kHeight) {
  return gradientImage(width, height);
}
// One channel by cvtColor from the BGR gradient; a bitmap written from it carries a palette, and
// PGM, PBM and grey PAM rows use it.
cv::Mat grey() {
  cv::Mat g;
  cv::cvtColor(colour(), g, cv::COLOR_BGR2GRAY);
  return g;
}
// A fourth channel added to the BGR gradient by cvtColor, giving the 32-bit bitmap, Sun raster and
// RGB_ALPHA PAM cases.
cv::Mat withAlpha() {
  cv::Mat a;
  cv::cvtColor(colour(), a, cv::COLOR_BGR2BGRA);
  return a;
}
// Scaling by 257 stretches 8-bit values onto the full 16-bit range exactly: 255 * 257 = 65535 and
// 1 * 257 = 257, so the 16-bit files use every sample bit.
cv::Mat sixteenBits(const cv::Mat& m) {
  cv::Mat out;
  m.convertTo(out, CV_16U, 257);
  return out;
}
// Scaling by 1/255 maps 8-bit values into 0 to 1 (255 becomes 1.0), the 32-bit float input OpenCV
// writes PFM and Radiance files from.
cv::Mat floats(const cv::Mat& m) {
  cv::Mat out;
  m.convertTo(out, CV_32F, 1.0 / 255);
  return out;
}

// Most crafted files only need the right length of palette, padding or pixels, so their content is
// all zero bytes.
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// ------------------------------------------------------------------ bitmaps

struct Bitmap {
  // Value of the header's size field; the info fields after it are padded with zeros or cut to
  // infoSize - 4, so 36 or 35 makes a header that stops inside the usual fields.
  std::uint32_t infoSize = 40;
  // Signed 64-bit so rows can write sizes no int holds, such as INT32_MIN; a negative height is
  // the bitmap convention for rows stored top down.
  std::int64_t width = 3, height = 4;
  // Bits a pixel; it sets the row stride and so the length of the zero pixels filled in when no
  // pixels are given.
  int bits = 24;
  // Value of the compression field: 0 plain, 1 and 2 run-length coded at 8 and 4 bits, 3 bit
  // fields, as the table's row names use them.
  std::uint32_t compression = 0;
  // Number of palette entries claimed; signed so rows can claim -1, and wide enough to claim 257.
  std::int64_t colours = 0;
  // Placed between the info header and the pixels, so its length moves the default pixel offset.
  std::string afterInfo = "";  // palette or masks
  // The default of -1 makes bitmap() compute the offset; an explicit value lets a row point the
  // pixels anywhere, even past the file.
  std::int64_t offset = -1;  // of the pixels: -1 right after afterInfo
  // Rows with huge or negative sizes pass an empty string here, since the computed rows would be
  // gigabytes long or meaningless.
  std::optional<std::string> pixels = {};  // none: zero rows of the picture's size
};

// Builds a bitmap file from the 14-byte file header, the info header, afterInfo and the pixels,
// deriving the pixel offset and the zero-filled rows from the same fields.
std::string bitmap(const Bitmap& b) {
  std::string info = le(static_cast<std::uint64_t>(b.width), 4) + le(static_cast<std::uint64_t>(b.height), 4) +
                     le(1, 2) + le(static_cast<std::uint64_t>(b.bits), 2) + le(b.compression, 4) + zeros(12) +
                     le(static_cast<std::uint64_t>(b.colours), 4) + zeros(4);
  // resize both pads and truncates: a size of 16 keeps only the width, height, planes and bits
  // fields, while 100000 pads with zero bytes.
  info.resize(b.infoSize - 4, '\0');
  // 14 bytes of file header come before the info header; with the defaults 14 + 40 + 0 = 54, the
  // header size the underGiB length also adds.
  const std::uint64_t offset = b.offset >= 0 ? static_cast<std::uint64_t>(b.offset) : 14 + b.infoSize + b.afterInfo.size();
  // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits is (72 + 31) / 32 * 4 = 12 bytes,
  // and at 8 bits (24 + 31) / 32 * 4 = 4.
  const std::uint64_t row = (static_cast<std::uint64_t>(b.width) * static_cast<std::uint64_t>(b.bits) + 31) / 32 * 4;
  // A top-down bitmap stores as many rows as its height's magnitude; the negation is done in 64
  // bits, so INT32_MIN does not overflow.
  const std::uint64_t rows = static_cast<std::uint64_t>(b.height < 0 ? -b.height : b.height);
  // With the defaults, 4 rows of 12 bytes give 48 zero bytes of pixels.
  const std::string pixels = b.pixels ? *b.pixels : zeros(row * rows);
  // The file-size and reserved fields of the file header are written as 0, and the pixel offset
  // follows them.
  return "BM" + le(0, 4) + le(0, 4) + le(offset, 4) + le(b.infoSize, 4) + info + b.afterInfo + pixels;
}

// The OS/2 header of 12 bytes: 16-bit sizes, a palette of 3 bytes an entry.
std::string os2Bitmap(int bits, std::size_t paletteBytes) {
  // The OS/2 picture is fixed at 3 x 4, so the stride depends only on bits: 24 bits gives 12 bytes
  // a row and 48 in all, 8 bits gives 4 a row; pixels start at 26 = 14 + 12 plus the palette.
  const std::uint64_t row = (std::uint64_t{3} * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
  return "BM" + le(0, 4) + le(0, 4) + le(26 + paletteBytes, 4) + le(12, 4) + le(3, 2) + le(4, 2) + le(1, 2) +
         le(static_cast<std::uint64_t>(bits), 2) + zeros(paletteBytes) + zeros(row * 4);
}

// 8 bits a pixel run-length coded, 4 rows of `width`.
std::string rle8(std::int64_t width, const std::string& runs) {
  // The 1024 zero bytes are a full palette of 256 entries of 4 bytes; the runs are used verbatim
  // as the pixel data, and the height stays at the default of 4.
  return bitmap({.width = width, .bits = 8, .compression = 1, .afterInfo = zeros(1024), .pixels = runs});
}
// Joins `times` copies of s; a count of 0 or less gives an empty string, used to give each of the
// 4 run-length rows the same bytes.
std::string repeated(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Bitmaps are checked across header sizes, signed sizes, offsets, bit depths, compressions,
// palettes and a decoded size just either side of 1 GiB.
TEST(PictureCheckRaster, Bitmaps) {
  // Red, green and blue masks of the 5-5-5 layout, five bits each; the 5-6-5 masks below give
  // green six bits.
  const std::string masks555 = le(0x7C00, 4) + le(0x03E0, 4) + le(0x1F, 4);
  const std::string masks565 = le(0xF800, 4) + le(0x07E0, 4) + le(0x1F, 4);
  // 1048576 x 341 decodes to just under 1 GiB; a row more does not.
  const std::int64_t wide = std::int64_t{1} << 20;
  // The length a complete file would have: 54 header bytes plus 1048576 * 3 * 341 = 1072693248
  // pixel bytes, under 1073741824; at 342 rows the pixels alone are 1075838976.
  const std::uint64_t underGiB = 54 + static_cast<std::uint64_t>(wide) * 3 * 341;
  // The file with 200 colours needs 800 palette bytes at 4 an entry and gets 799, so it ends
  // inside the palette; the cut OS/2 palette keeps 767 of 768 bytes after its 26 header bytes.
  expectPictureVerdicts({
      {"OpenCV's colour bitmap", encodedPicture(".bmp", colour()), true},
      {"OpenCV's grey bitmap, with its palette", encodedPicture(".bmp", grey()), true},
      {"OpenCV's bitmap with alpha, 32 bits a pixel", encodedPicture(".bmp", withAlpha()), true},
      {"an OS/2 header of 12 bytes", os2Bitmap(24, 0), true},
      {"an OS/2 header, 8 bits with a palette of 256 entries of 3 bytes", os2Bitmap(8, 768), true},
      {"an OS/2 header whose palette is cut short", os2Bitmap(8, 768).substr(0, 26 + 767), false},
      {"an info header of 36 bytes", bitmap({.infoSize = 36}), true},
      {"an info header of 35 bytes", bitmap({.infoSize = 35}), false},
      {"an info header of 16 bytes (OS/2 2.x, short)", bitmap({.infoSize = 16}), false},
      {"an info header larger than the file, nothing read after it", bitmap({.infoSize = 100000, .offset = 54}), true},
      {"rows from the top down (a negative height)", bitmap({.height = -4}), true},
      {"the most negative height", bitmap({.height = INT32_MIN, .pixels = ""}), false},
      {"a height of 0", bitmap({.height = 0}), false},
      {"a negative width", bitmap({.width = -3, .pixels = ""}), false},
      {"pixels at an offset beyond 2 GiB", bitmap({.offset = 0x80000036}), false},
      {"2 bits a pixel", bitmap({.bits = 2, .afterInfo = zeros(16)}), false},
      {"16 bits a pixel, 5-5-5", bitmap({.bits = 16}), true},
      {"16-bit masks 5-6-5 after a header of 108 bytes", bitmap({.infoSize = 108, .bits = 16, .compression = 3, .afterInfo = masks565}), true},
      {"16-bit masks 5-5-5", bitmap({.bits = 16, .compression = 3, .afterInfo = masks555}), true},
      {"16-bit masks of another kind", bitmap({.bits = 16, .compression = 3, .afterInfo = le(0x0F00, 4) + le(0xF0, 4) + le(0x0F, 4)}), false},
      {"16-bit masks cut short by the file's end", bitmap({.bits = 16, .compression = 3, .pixels = ""}) + masks565.substr(0, 11), false},
      {"32 bits with masks in a header of 56 bytes", bitmap({.infoSize = 56, .bits = 32, .compression = 3}), true},
      {"32 bits with masks, the file ending in them", bitmap({.infoSize = 56, .bits = 32, .compression = 3}).substr(0, 60), false},
      {"24 bits as bit fields", bitmap({.compression = 3}), false},
      {"a compression of 4 (JPEG inside)", bitmap({.compression = 4}), false},
      {"a compression beyond those named", bitmap({.compression = 0x80000000}), false},
      {"8 bits run-length coded, ending its picture", bitmap({.bits = 8, .compression = 1, .afterInfo = zeros(1024), .pixels = std::string("\0\1", 2)}), true},
      {"4 bits run-length coded, each row ended", bitmap({.bits = 4, .compression = 2, .afterInfo = zeros(64), .pixels = zeros(8)}), true},
      {"8 bits run-length coded as 4 bits", bitmap({.bits = 8, .compression = 2, .afterInfo = zeros(1024), .pixels = zeros(8)}), false},
      // Runs of 8 bits must keep within their rows; ImageMagick codes the
      // padding of each row to 4 bytes as pixels of colour 0.
      {"8 bits run-length coded 1 wide, a run a row", rle8(1, repeated("\x01\x05\x00\x00"s, 4)), true},
      {"8 bits run-length coded 1 wide as ImageMagick writes it", rle8(1, repeated("\x01\x05\x03\x00\x00\x00"s, 4) + "\x00\x01"s), false},
      {"8 bits run-length coded 3 wide, each row ended", rle8(3, repeated("\x01\x05\x01\x06\x01\x00\x00\x00"s, 4)), true},
      {"8 bits run-length coded 3 wide as ImageMagick writes it, the last pixel's run taking the padding",
       rle8(3, repeated("\x01\x05\x01\x06\x02\x00\x00\x00"s, 4) + "\x00\x01"s), false},
      {"8 bits run-length coded 3 wide as ImageMagick writes rows of one colour, the padding a run on the next row",
       rle8(3, repeated("\x03\x05\x01\x00\x00\x00"s, 4) + "\x00\x01"s), true},
      {"8 bits run-length coded 3 wide, pixels as they are reaching past the row", rle8(3, "\x00\x04\x05\x06\x07\x08"s + repeated("\x00\x00"s, 4)), false},
      {"1 bit with a palette of 256 colours", bitmap({.bits = 1, .colours = 256, .afterInfo = zeros(1024)}), true},
      {"a palette of 257 colours", bitmap({.bits = 8, .colours = 257, .afterInfo = zeros(1028)}), false},
      {"a negative count of colours", bitmap({.bits = 8, .colours = -1, .afterInfo = zeros(1024)}), false},
      {"8 bits with a palette of 2 colours", bitmap({.bits = 8, .colours = 2, .afterInfo = zeros(8)}), true},
      {"8 bits whose palette runs past the file's end", bitmap({.bits = 8, .colours = 200, .pixels = ""}) + zeros(799), false},
      {"a bitmap signature and 17 bytes", std::string("BM") + zeros(15), false},
      {"a picture of just under 1 GiB decoded", bitmap({.width = wide, .height = 341, .pixels = ""}), true, {}, underGiB},
      {"a picture of 1 GiB decoded, beyond OpenCV's bitmap reader", bitmap({.width = wide, .height = 342, .pixels = ""}), false},
  });
}

// ------------------------------------------------------------------ PNM

TEST(PictureCheckRaster, PortableAnymaps) {
  // 72 zero bytes, twice the 36 that a 3 x 4 PPM at 8 bits a sample needs; the 16-bit rows append
  // it twice.
  const std::string pixels = zeros(3 * 4 * 6);
  // 5002 bytes with its mark and line end.
  const std::string longComment = "#" + std::string(5000, 'c') + "\n";
  // About a million bytes of comment before the size, to show a long comment alone does not stop
  // the header from being read.
  const std::string hugeComment = "#" + std::string(1000000, 'c') + "\n";
  // The P4 row needs one byte a row for 3 pixels at 1 bit each, so 4 bytes for 4 rows; the row
  // ending at 255 has no byte after its largest value.
  expectPictureVerdicts({
      {"OpenCV's PPM", encodedPicture(".ppm", colour()), true},
      {"OpenCV's PGM", encodedPicture(".pgm", grey()), true},
      {"OpenCV's PBM", encodedPicture(".pbm", grey()), true},
      {"OpenCV's 16-bit PPM", encodedPicture(".ppm", sixteenBits(colour())), true},
      {"OpenCV's 16-bit PGM", encodedPicture(".pgm", sixteenBits(grey())), true},
      {"OpenCV's PPM in text", encodedPicture(".ppm", colour(), {cv::IMWRITE_PXM_BINARY, 0}), true},
      {"OpenCV's PBM in text", encodedPicture(".pbm", grey(), {cv::IMWRITE_PXM_BINARY, 0}), true},
      {"notes that begin as a PGM in text does", "P2 3 4 is a grid of numbers in my notes\n", false},
      {"a header whose largest value ends the file", "P6 3 4 255", false},
      {"a comment of 5000 bytes", "P6\n" + longComment + "3 4\n255\n" + pixels, true},
      {"a comment of a million bytes", "P6\n" + hugeComment + "3 4\n255\n" + pixels, true},
      {"a comment that runs on past the bounds of a header", "P6\n#", false, {{80 * kMiB, "\n3 4\n255\n" + pixels}}},
      {"a comment running to the file's end", "P6 3 4 # and no more", false},
      {"a comment ended by a carriage return", "P6 #c\r3 4 255\n" + pixels, true},
      {"a width of 20 digits, leading zeros", "P6 00000000000000000003 4 255\n" + pixels, true},
      {"the largest int as width", "P6 2147483647 4 255\n" + pixels, false},
      {"a width beyond the int", "P6 2147483648 4 255\n" + pixels, false},
      {"a width of 0", "P6 0 4 255\n" + pixels, false},
      {"a largest value of 0", "P6 3 4 0\n" + pixels, false},
      {"a largest value of 65535", "P6 3 4 65535\n" + pixels + pixels, true},
      {"a largest value of 65536", "P6 3 4 65536\n" + pixels + pixels, false},
      {"a bitmap (P4) has no largest value", "P4 3 4\n" + zeros(4), true},
      {"any byte ends a number, and is taken with it", "P6 3x4 255\n" + pixels, true},
      {"a comment right after a number loses its mark", "P6 3#note\n4 255\n" + pixels, false},
      {"a byte above 127 before a number", "P6 \xA0" "3 4 255\n" + pixels, false},
      {"other white space between the numbers", "P6\v3\f4\r255\t" + pixels, true},
  });
}

// ------------------------------------------------------------------ PAM

std::string pamFile(const std::vector<std::string>& lines, const std::string& pixels) {
  // Lays out a PAM header line by line, each ended by a newline; callers supply ENDHDR themselves
  // so rows can omit or alter it, and pixels follow directly.
  std::string out = "P7\n";
  for (const std::string& line : lines) out += line + "\n";
  return out + pixels;
}

TEST(PictureCheckRaster, PortableArbitraryMaps) {
  // 36 zero bytes: 3 x 4 pixels of 3 one-byte samples, enough for DEPTH 3 with MAXVAL 255.
  const auto rgb = [](std::vector<std::string> lines) { return pamFile(lines, zeros(3 * 4 * 3)); };
  // The parameter pair passed to imwrite so that OpenCV writes a TUPLTYPE line of the given kind.
  const auto tupleType = [](int kind) { return std::vector<int>{cv::IMWRITE_PAM_TUPLETYPE, kind}; };
  // 1048576 x 682 in 8-bit colour is read in one read of an int's count.
  const std::uint64_t wide = std::uint64_t{1} << 20;
  // A header only: 1048576 * 682 * 3 = 2145386496 pixel bytes fits under 2147483647, while 683
  // rows gives 2148532224, past the int range.
  const std::string within = pamFile({"WIDTH 1048576", "HEIGHT 682", "DEPTH 3", "MAXVAL 255", "ENDHDR"}, "");
  // DEPTH 4 needs 3 * 4 * 4 = 48 bytes and 16-bit grey 3 * 4 * 2 = 24; the within row passes the
  // length of its header plus every pixel byte.
  expectPictureVerdicts({
      {"OpenCV's colour PAM", encodedPicture(".pam", colour()), true},
      {"OpenCV's grey PAM", encodedPicture(".pam", grey()), true},
      // OpenCV writes no tuple type unless told; its reader cannot tell these.
      {"OpenCV's 16-bit colour PAM, no tuple type", encodedPicture(".pam", sixteenBits(colour())), false},
      {"OpenCV's 16-bit grey PAM, no tuple type", encodedPicture(".pam", sixteenBits(grey())), false},
      {"OpenCV's PAM with alpha, no tuple type", encodedPicture(".pam", withAlpha()), false},
      {"OpenCV's 16-bit colour PAM as RGB", encodedPicture(".pam", sixteenBits(colour()), tupleType(cv::IMWRITE_PAM_FORMAT_RGB)), true},
      {"OpenCV's 16-bit grey PAM as GRAYSCALE", encodedPicture(".pam", sixteenBits(grey()), tupleType(cv::IMWRITE_PAM_FORMAT_GRAYSCALE)), true},
      {"OpenCV's PAM with alpha as RGB_ALPHA", encodedPicture(".pam", withAlpha(), tupleType(cv::IMWRITE_PAM_FORMAT_RGB_ALPHA)), true},
      {"notes that begin as a PAM does", "P7 WIDTH 3 HEIGHT 4 is a table in my notes\n", false},
      {"a space, not a line end, after P7", "P7 \nWIDTH 3\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nENDHDR\n" + zeros(36), false},
      {"no MAXVAL", rgb({"WIDTH 3", "HEIGHT 4", "DEPTH 3", "ENDHDR"}), false},
      {"no DEPTH", rgb({"WIDTH 3", "HEIGHT 4", "MAXVAL 255", "TUPLTYPE RGB", "ENDHDR"}), false},
      {"no ENDHDR: the file ends", "P7\nWIDTH 3\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\n", false},
      {"ENDHDR ending the file", "P7\nWIDTH 3\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nENDHDR", false},
      {"a field OpenCV does not know", rgb({"WIDTH 3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "DPI 72", "ENDHDR"}), false},
      {"WIDTH twice", rgb({"WIDTH 3", "WIDTH 3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), false},
      {"a comment, blank lines and trailing spaces", rgb({"# made by hand", "", "WIDTH 3  ", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), true},
      {"a value on the line after its field", rgb({"WIDTH", "3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), false},
      {"a value after white space that spans lines", rgb({"WIDTH \n 3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), true},
      {"carriage returns as line ends", "P7\rWIDTH 3\rHEIGHT 4\rDEPTH 3\rMAXVAL 255\rENDHDR\r" + zeros(36), true},
      {"a comment after a value", rgb({"WIDTH 3 # pixels", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), false},
      {"a value of 255 bytes, leading zeros", rgb({"WIDTH " + std::string(254, '0') + "3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), true},
      {"a value of 256 bytes", rgb({"WIDTH " + std::string(255, '0') + "3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), false},
      {"a width with a plus sign", rgb({"WIDTH +3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), false},
      {"a negative width", rgb({"WIDTH -3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), false},
      {"the largest int as width", rgb({"WIDTH 2147483647", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "ENDHDR"}), false},
      {"DEPTH 4 as RGB_ALPHA", pamFile({"WIDTH 3", "HEIGHT 4", "DEPTH 4", "MAXVAL 255", "TUPLTYPE RGB_ALPHA", "ENDHDR"}, zeros(48)), true},
      {"DEPTH 5", pamFile({"WIDTH 3", "HEIGHT 4", "DEPTH 5", "MAXVAL 255", "TUPLTYPE RGB", "ENDHDR"}, zeros(60)), false},
      {"DEPTH 0", pamFile({"WIDTH 3", "HEIGHT 4", "DEPTH 0", "MAXVAL 255", "TUPLTYPE RGB", "ENDHDR"}, zeros(60)), false},
      {"DEPTH 2, no tuple type", pamFile({"WIDTH 3", "HEIGHT 4", "DEPTH 2", "MAXVAL 255", "ENDHDR"}, zeros(24)), false},
      {"MAXVAL 1 in grey: black and white", pamFile({"WIDTH 3", "HEIGHT 4", "DEPTH 1", "MAXVAL 1", "ENDHDR"}, zeros(12)), true},
      {"MAXVAL 0 in grey", pamFile({"WIDTH 3", "HEIGHT 4", "DEPTH 1", "MAXVAL 0", "ENDHDR"}, zeros(12)), true},
      {"MAXVAL 65535 as GRAYSCALE", pamFile({"WIDTH 3", "HEIGHT 4", "DEPTH 1", "MAXVAL 65535", "TUPLTYPE GRAYSCALE", "ENDHDR"}, zeros(24)), true},
      {"MAXVAL 65536", pamFile({"WIDTH 3", "HEIGHT 4", "DEPTH 1", "MAXVAL 65536", "TUPLTYPE GRAYSCALE", "ENDHDR"}, zeros(24)), false},
      {"a tuple type OpenCV does not name", rgb({"WIDTH 3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "TUPLTYPE RGB_LINEAR", "ENDHDR"}), false},
      {"an empty tuple type: guessed", rgb({"WIDTH 3", "HEIGHT 4", "DEPTH 3", "MAXVAL 255", "TUPLTYPE", "ENDHDR"}), true},
      {"an empty tuple type after RGB: the last counts", pamFile({"TUPLTYPE RGB", "TUPLTYPE", "WIDTH 3", "HEIGHT 4", "DEPTH 4", "MAXVAL 255", "ENDHDR"}, zeros(48)), false},
      {"ENDHDR and a space: the next line is its value", "P7\nWIDTH 3\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nENDHDR \nvalue\n" + zeros(36), true},
      {"ENDHDR and a space, then 300 bytes with no line end", "P7\nWIDTH 3\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nENDHDR " + std::string(300, 'v') + zeros(36), false},
      {"8-bit colour just under 2 GiB", within, true, {}, within.size() + wide * 682 * 3},
      {"8-bit colour of 2 GiB, more than one read of OpenCV takes", pamFile({"WIDTH 1048576", "HEIGHT 683", "DEPTH 3", "MAXVAL 255", "ENDHDR"}, ""), false},
  });
}

// ------------------------------------------------------------------ PFM

TEST(PictureCheckRaster, PortableFloatMaps) {
  // 144 bytes: 12 pixels of 3 four-byte floats, enough for a 3 x 4 colour PFM.
  const std::string pixels = zeros(3 * 4 * 12);
  // 4294967299 is 2^32 + 3, so a width cut to 32 bits reads as 3; the scale's sign picks the byte
  // order of the floats, and 0 picks neither.
  expectPictureVerdicts({
      {"OpenCV's colour PFM", encodedPicture(".pfm", floats(colour())), true},
      {"OpenCV's grey PFM", encodedPicture(".pfm", floats(grey())), true},
      {"a scale of -1: little-endian", "PF\n3 4\n-1.0\n" + pixels, true},
      {"a scale of 1: big-endian", "PF\n3 4\n1\n" + pixels, true},
      {"a space, not a line end, after PF", "PF 3 4\n-1.0\n" + pixels, false},
      {"a scale of 0", "PF\n3 4\n0\n" + pixels, false},
      {"a scale that is not a number", "PF\n3 4\nnan\n" + pixels, false},
      {"a scale of words", "PF\n3 4\nscale\n" + pixels, false},
      {"an infinite scale", "PF\n3 4\ninf\n" + pixels, true},
      {"a scale as a hexadecimal float", "PF\n3 4\n-0x1p-2\n" + pixels, true},
      {"a header whose scale ends the file", "PF\n3 4\n-1.0", false},
      {"a width of 0", "PF\n0 4\n-1\n" + pixels, false},
      {"a negative width", "PF\n-3 4\n-1\n" + pixels, false},
      {"a width followed by letters: atoi reads 3", "PF\n3abc 4\n-1\n" + pixels, true},
      {"a width beyond 32 bits that atoi cuts to 3", "PF\n4294967299 4\n-1\n" + pixels, true},
      {"a width beyond a long", "PF\n99999999999999999999 4\n-1\n" + pixels, false},
      {"two spaces after the width: a height of 0", "PF\n3  4\n-1\n" + pixels, false},
      {"a byte above 127 in the width", "PF\n3\xB2 4\n-1\n" + pixels, false},
  });
}

// ------------------------------------------------------------------ Sun raster

std::string sunRaster(std::int64_t width, std::int64_t height, int depth, int encoding = 1, int mapType = 0,
                      std::int64_t mapLength = 0, std::size_t mapBytes = 0) {
  // Casting through uint64 keeps the bit pattern of negative values, so a width of -3 is written
  // as its two's complement.
  const auto word = [](std::int64_t v) { return be(static_cast<std::uint64_t>(v), 4); };
  // Rows are padded to an even number of bytes: width 3 at 24 bits gives (72 + 7) / 8 = 9, rounded
  // to 10; at 1 bit (3 + 7) / 8 = 1, rounded to 2.
  const std::uint64_t row = ((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(depth) + 7) / 8 + 1) & ~std::uint64_t{1};
  // Only sizes from 1 to 999 get pixels; other sizes get none and a length of 0, and their rows
  // append padding of their own.
  const std::uint64_t pixels = width > 0 && width < 1000 && height > 0 && height < 1000 ? row * static_cast<std::uint64_t>(height) : 0;
  // Eight 4-byte words make the 32-byte header, the map length word written separately from the
  // map bytes, so a row can claim a map it leaves out.
  return be(0x59A66A95, 4) + word(width) + word(height) + word(depth) + word(static_cast<std::int64_t>(pixels)) +
         word(encoding) + word(mapType) + word(mapLength) + zeros(mapBytes) + zeros(pixels);
}

// Sun rasters are checked for depth, encoding, colour map type and length, signed sizes and a
// short header.
TEST(PictureCheckRaster, SunRasters) {
  // A 256-entry map is 768 bytes at 3 a colour and a 2-entry map 6; the cut map keeps the 32-byte
  // header and 767 of its bytes.
  expectPictureVerdicts({
      {"OpenCV's colour Sun raster", encodedPicture(".ras", colour()), true},
      {"OpenCV's grey Sun raster", encodedPicture(".ras", grey()), true},
      {"OpenCV's Sun raster with alpha, 32 bits", encodedPicture(".ras", withAlpha()), true},
      {"16 bits a pixel", sunRaster(3, 4, 16), false},
      {"1 bit a pixel", sunRaster(3, 4, 1), true},
      {"7 bits a pixel", sunRaster(3, 4, 7) + zeros(64), false},
      {"the old encoding", sunRaster(3, 4, 24, 0), true},
      {"run-length coded", sunRaster(3, 4, 8, 2) + zeros(64), false},
      {"RGB rather than BGR", sunRaster(3, 4, 24, 3), false},
      {"an encoding beyond those named", sunRaster(3, 4, 24, 5), false},
      {"8 bits with a colour map of 256 entries", sunRaster(3, 4, 8, 1, 1, 768, 768), true},
      {"a colour map of 769 bytes", sunRaster(3, 4, 8, 1, 1, 769, 769), false},
      {"a colour map cut short by the file's end", sunRaster(3, 4, 8, 1, 1, 768, 0).substr(0, 32) + zeros(767), false},
      {"1 bit with a colour map of 2 entries", sunRaster(3, 4, 1, 1, 1, 6, 6), true},
      {"1 bit with a colour map of 7 bytes", sunRaster(3, 4, 1, 1, 1, 7, 7), false},
      {"24 bits with a colour map", sunRaster(3, 4, 24, 1, 1, 3, 3), false},
      {"a raw colour map", sunRaster(3, 4, 8, 1, 2, 0), false},
      {"a map length without a colour map", sunRaster(3, 4, 8, 1, 0, 3, 3), false},
      {"a negative width", sunRaster(-3, 4, 24) + zeros(64), false},
      {"a height of 0", sunRaster(3, 0, 24) + zeros(64), false},
      {"a header of 31 bytes", sunRaster(3, 4, 24).substr(0, 31), false},
  });
}

// ------------------------------------------------------------------ Radiance

std::string radiance(const std::vector<std::string>& lines, const std::string& resolution = "-Y 4 +X 3",
                     const std::string& first = "#?RADIANCE") {
  // Writes the first line, the header lines, the empty line ending the header and the resolution
  // line, then 48 zero bytes: 12 pixels of 4 bytes.
  std::string out = first + "\n";
  for (const std::string& line : lines) out += line + "\n";
  // Flat pixels: a width under 8 is never run-length coded.
  return out + "\n" + resolution + "\n" + zeros(3 * 4 * 4);
}

// Radiance headers are checked for the FORMAT line, header lengths, line lengths of 126 and 127
// bytes and the forms of the resolution line.
TEST(PictureCheckRaster, RadiancePictures) {
  // Every row meant to be taken needs this exact line; a trailing carriage return is enough for
  // rejection.
  const std::string format = "FORMAT=32-bit_rle_rgbe";
  // 700 lines of 100 bytes plus a newline make 70700 bytes, past 65536, before the FORMAT line.
  std::vector<std::string> manyLines(700, "# " + std::string(98, 'x'));
  manyLines.push_back(format);
  // 10000 lines of 101 bytes make 1010000 bytes of header before FORMAT.
  std::vector<std::string> millionBytes(10000, "# " + std::string(98, 'x'));
  millionBytes.push_back(format);
  // The "#?RADIANCE\n" line is 11 bytes, so cutting at 11 + format.size() + 2 leaves the FORMAT
  // line and the empty line and nothing after them.
  expectPictureVerdicts({
      {"OpenCV's Radiance picture, run-length coded", encodedPicture(".hdr", floats(colour())), true},
      {"OpenCV's Radiance picture, flat", encodedPicture(".hdr", floats(colour()), {0, 0}), true},
      {"OpenCV's grey Radiance picture", encodedPicture(".hdr", floats(grey())), true},
      {"a plain header", radiance({format}), true},
      {"#?RGBE as first line", radiance({format}, "-Y 4 +X 3", "#?RGBE"), true},
      {"no FORMAT line", radiance({"EXPOSURE=1.0"}), false},
      {"another pixel format", radiance({"FORMAT=32-bit_rle_xyze"}), false},
      {"FORMAT with a carriage return", radiance({format + "\r"}), false},
      {"GAMMA and EXPOSURE that are not numbers", radiance({"GAMMA=fine", format, "EXPOSURE=x"}), true},
      {"a header over 64 KiB", radiance(manyLines), true},
      {"a header of a million bytes", radiance(millionBytes), true},
      {"a header that runs on past the bounds", radiance({format}).substr(0, 11) + "# ", false,
       {{80 * kMiB, "\n" + format + "\n\n-Y 4 +X 3\n" + zeros(48)}}},
      {"a line of 126 bytes", radiance({format, std::string(126, 'a')}), true},
      // fgets reads 127 bytes of it; its line end then reads as the empty line.
      {"a line of 127 bytes ends the header early", radiance({format, std::string(127, 'a')}), false},
      {"FORMAT as the rest of a line of 127 bytes", radiance({std::string(127, 'b') + format}), true},
      {"+Y: rows from the bottom up", radiance({format}, "+Y 4 +X 3"), false},
      {"-X: columns from the right", radiance({format}, "-Y 4 -X 3"), false},
      {"columns first", radiance({format}, "+X 3 -Y 4"), false},
      {"no spaces in the size", radiance({format}, "-Y4+X3"), true},
      {"tabs in the size", radiance({format}, "-Y\t4\t+X\t3"), true},
      {"a space before the size", radiance({format}, " -Y 4 +X 3"), false},
      {"a size with leading zeros and signs", radiance({format}, "-Y +0000000000000004 +X 03"), true},
      {"words after the size", radiance({format}, "-Y 4 +X 3 fine"), true},
      {"a negative height", radiance({format}, "-Y -4 +X 3"), false},
      {"a width beyond 32 bits that %d cuts to 3", radiance({format}, "-Y 4 +X 4294967299"), true},
      {"a width of 2^31, a negative int", radiance({format}, "-Y 4 +X 2147483648"), false},
      {"no size line: the file ends", radiance({format}).substr(0, 11 + format.size() + 2), false},
  });
}

}  // namespace
