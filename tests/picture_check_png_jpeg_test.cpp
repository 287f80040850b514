// PNG and JPEG files judged by their headers: taken exactly where libpng and
// libjpeg, through OpenCV, decode them, at the size OpenCV gives (turned by
// an EXIF orientation, wherever the file holds it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "model/input_header.h"
#include "images_test_util.h"
#include "support/byte_strings.h"
#include "support/picture_rows.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Default picture size for every helper below; neither side is a multiple of 8 or 16, so a JPEG of
// this size ends in partial blocks and partial MCUs.
constexpr int kWidth = 97, kHeight = 71;

// Every test picture comes from gradientImage; the tests convert it with cv::COLOR_BGR2GRAY and
// COLOR_BGR2BGRA, so it is used as a three-channel BGR picture.
cv::Mat gradient(int width = kWidth, int height = kHeight) {
  return gradientImage(width, height);
}

// Both take the string by value and return the edited copy, so one base file can be varied row
// after row. replaced overwrites bytes.size() bytes in place and keeps the length; inserted shifts
// everything after `at`.
std::string replaced(std::string s, std::size_t at, const std::string& bytes) { return s.replace(at, bytes.size(), bytes); }
std::string inserted(std::string s, std::size_t at, const std::string& bytes) { return s.insert(at, bytes); }

// ------------------------------------------------------------------ EXIF

struct Entry {
  // TIFF tag and field type as the test uses them: type 3 is SHORT, 2 ASCII and 5 RATIONAL, and
  // 0x0112 is the orientation tag.
  int tag, type;
  std::uint32_t count, value;  // value: the entry's last four bytes (a short in its first two)
};

// A TIFF block with one directory at offset 8, then `tail` bytes of zeros.
std::string exif(bool little, const std::vector<Entry>& entries, std::size_t tail = 16) {
  // Writes v in n bytes in the block's byte order, through le and be from the byte-string helpers.
  const auto num = [&](std::uint64_t v, int n) { return little ? le(v, n) : be(v, n); };
  // The TIFF byte-order mark: "II" is little-endian and "MM" big-endian; every later number
  // follows it.
  std::string out = little ? "II" : "MM";
  // 42 is the TIFF mark, and 8 is the first directory's offset, right after these eight header
  // bytes; the entry count follows.
  out += num(42, 2) + num(8, 4) + num(entries.size(), 2);
  for (const Entry& e : entries) {
    // Each entry is 12 bytes: tag 2, type 2, count 4, then the four-byte value field.
    out += num(static_cast<std::uint64_t>(e.tag), 2) + num(static_cast<std::uint64_t>(e.type), 2) + num(e.count, 4);
    // A single SHORT sits in the first two bytes of its value field with two zero bytes after it,
    // in either byte order. For example, big-endian orientation 6 gives 00 06 00 00, not 00 00 00
    // 06.
    out += e.type == 3 && e.count == 1 ? num(e.value, 2) + std::string(2, '\0') : num(e.value, 4);
  }
  // A zero next-directory offset ends the chain. A one-entry block with the default tail is 8 + 2
  // + 12 + 4 + 16 = 42 bytes.
  return out + num(0, 4) + std::string(tail, '\0');
}
// One SHORT entry of count 1 under the orientation tag. The block is big-endian unless `little` is
// set.
std::string orientation(int value, bool little = false) { return exif(little, {{0x0112, 3, 1, static_cast<std::uint32_t>(value)}}); }

// ------------------------------------------------------------------- PNG

const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);

// The length counts only the data, and the CRC covers the name and the data but not the length, as
// PNG requires. An empty chunk such as IEND is therefore 12 bytes.
std::string chunk(const std::string& name, const std::string& data) {
  const std::string body = name + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be(data.size(), 4) + body + be(crc, 4);
}
// Flipping the low bit of the CRC's last byte breaks the check sum and leaves the length and data
// intact.
std::string withBadCheckSum(std::string c) {
  c.back() = static_cast<char>(c.back() ^ 1);
  return c;
}

// IHDR's 13 data bytes make a 25-byte chunk. Placed right after the 8-byte signature, width sits
// at offset 16, height at 20, depth at 24, colour type at 25, compression at 26, filter at 27 and
// interlace at 28. The single-byte rows below patch exactly those offsets, and replacing at offset
// 8 swaps in a whole header with a correct CRC.
std::string ihdr(std::uint64_t width, std::uint64_t height, int depth, int colour, int compression = 0, int filter = 0,
                 int interlace = 0) {
  return chunk("IHDR", be(width, 4) + be(height, 4) + std::string{static_cast<char>(depth), static_cast<char>(colour),
                                                                     static_cast<char>(compression), static_cast<char>(filter),
                                                                     static_cast<char>(interlace)});
}

// Zero pixels of a picture (every row, or every Adam7 pass), deflated into
// one IDAT.
std::string idat(std::uint64_t width, std::uint64_t height, int depth, int colour, bool interlaced = false) {
  // Samples per pixel by colour type: RGB 3, grey and alpha 2, RGBA 4. Grey, palette and the
  // invalid types 1, 5 and 7 fall to 1, so those rows still get well-formed pixel data.
  const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  // One filter byte per row, plus the row's bits rounded up to whole bytes. For 97 one-bit grey
  // pixels that is 1 + (97 + 7) / 8 = 14.
  const auto rowBytes = [&](std::uint64_t w) { return 1 + (w * static_cast<std::uint64_t>(channels * depth) + 7) / 8; };
  std::uint64_t raw = 0;
  if (!interlaced) {
    raw = height * rowBytes(width);
  } else {
    // Adam7's seven passes, each given as its first column, column step, first row and row step.
    const int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    const int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
      // Counts the columns x0, x0 + dx and so on that fall below width. For width 97, pass 1 has
      // (97 + 7) / 8 = 13 columns and pass 2 has (97 - 4 + 7) / 8 = 12.
      const std::uint64_t w = width > static_cast<std::uint64_t>(x0[p]) ? (width - x0[p] + dx[p] - 1) / dx[p] : 0;
      const std::uint64_t h = height > static_cast<std::uint64_t>(y0[p]) ? (height - y0[p] + dy[p] - 1) / dy[p] : 0;
      // A pass with no columns or no rows adds nothing, not even filter bytes. This matters for
      // the narrow pictures.
      if (w > 0 && h > 0) raw += h * rowBytes(w);
    }
  }
  // All-zero filter bytes and samples. The one-row picture 1,000,000 wide at 8 bits needs
  // 1,000,001 bytes here.
  const std::string zeros(static_cast<std::size_t>(raw), '\0');
  // compressBound gives the largest possible zlib output. compress then overwrites size with the
  // real length, which the resize below keeps.
  uLongf size = compressBound(static_cast<uLong>(zeros.size()));
  std::string packed(size, '\0');
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
  // void.
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
                     static_cast<uLong>(zeros.size())),
            Z_OK);
  packed.resize(size);
  return chunk("IDAT", packed);
}

// The 12-byte end chunk. Several tests find it as the file's last 12 bytes, which is where chunks
// are inserted to land after the pixels.
const std::string kIend = chunk("IEND", "");
// Four palette entries of three bytes each. Every pixel is zero, so index 0 exists at every depth,
// and four entries stay within the two a 1-bit picture can index.
const std::string kPalette = chunk("PLTE", std::string(3 * 4, '\x40'));

// A whole PNG of zero pixels, with chunks before and after them.
std::string png(std::uint64_t width, std::uint64_t height, int depth, int colour, const std::string& before = "",
                const std::string& after = "", bool interlaced = false) {
  // `before` lands between IHDR and the pixels, and `after` between the pixels and IEND. The
  // interlace flag reaches both the header and the pixel sizing, so the two always agree.
  return kPngSignature + ihdr(width, height, depth, colour, 0, 0, interlaced ? 1 : 0) + before +
         idat(width, height, depth, colour, interlaced) + after + kIend;
}
// The 8-bit grey picture of the default size, the base that most single-byte variations patch.
std::string grey(const std::string& before = "", const std::string& after = "") {
  return png(kWidth, kHeight, 8, 0, before, after);
}

// Where a PNG's pixels begin.
std::size_t firstIdat(const std::string& p) { return p.find("IDAT") - 4; }

// The PNG up to its end chunk, its pixels split anew into IDATs of `piece`
// bytes.
std::string respread(const std::string& p, std::size_t piece) {
  // Everything before the first IDAT is kept; `data` gathers the pixel bytes of every IDAT in
  // order.
  std::string out = p.substr(0, firstIdat(p)), data;
  std::size_t at = firstIdat(p);
  // Walks only consecutive IDATs and stops at the first other chunk. That chunk and everything
  // after it, IEND included, is dropped, so callers append their own tail and end.
  for (; p.compare(at + 4, 4, "IDAT") == 0;) {
    // The chunk's big-endian data length.
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(p[at])) << 24 |
                               static_cast<std::size_t>(static_cast<unsigned char>(p[at + 1])) << 16 |
                               static_cast<std::size_t>(static_cast<unsigned char>(p[at + 2])) << 8 |
                               static_cast<unsigned char>(p[at + 3]);
    data += p.substr(at + 8, length);
    // Skips length 4, name 4, data and CRC 4. The old CRCs are discarded, since each new chunk
    // gets its own.
    at += 12 + length;
  }
  // The last piece may be shorter. For example, 5,000 bytes in pieces of 1,100 become four chunks
  // of 1,100 and one of 600.
  for (std::size_t i = 0; i < data.size(); i += piece) out += chunk("IDAT", data.substr(i, piece));
  return out;
}

// Uniformly random samples hardly deflate, so the encoded PNG keeps nearly the raw size: 1500 ×
// 1000 × 3 is about 4.5 MB. That spreads its pixels over many IDATs.
cv::Mat noise(int width, int height) {
  cv::Mat m(height, width, CV_8UC3);
  cv::randu(m, 0, 256);
  return m;
}

// Each row gives a name, the file's bytes and whether the file should be taken. Side lengths of
// 2^31 - 1 and 2^32 - 1 are patched into a small file rather than built, so no huge IDAT is
// deflated. The 1,000,000-tall picture is 1 bit deep, so its rows are 2 bytes each. The 14-byte
// header keeps IHDR's 13 data bytes, then one extra byte, under a correct CRC.
TEST(PictureCheckPng, HeaderValuesAsLibpngChecksThem) {
  std::vector<PictureRow> rows = {
      {"grey 8 bits", grey(), true},
      {"grey of 1 bit", png(kWidth, kHeight, 1, 0), true},
      {"grey of 2 bits", png(kWidth, kHeight, 2, 0), true},
      {"grey of 4 bits", png(kWidth, kHeight, 4, 0), true},
      {"grey of 16 bits", png(kWidth, kHeight, 16, 0), true},
      {"grey of 3 bits", png(kWidth, kHeight, 3, 0), false},
      {"grey of 32 bits", png(kWidth, kHeight, 32, 0), false},
      {"colour type 1", png(kWidth, kHeight, 8, 1), false},
      {"colour type 5", png(kWidth, kHeight, 8, 5), false},
      {"colour type 7", png(kWidth, kHeight, 8, 7), false},
      {"RGB of 16 bits", png(kWidth, kHeight, 16, 2), true},
      {"RGB of 4 bits", png(kWidth, kHeight, 4, 2), false},
      {"grey and alpha of 16 bits", png(kWidth, kHeight, 16, 4), true},
      {"grey and alpha of 4 bits", png(kWidth, kHeight, 4, 4), false},
      {"RGBA of 8 bits", png(kWidth, kHeight, 8, 6), true},
      {"RGBA of 2 bits", png(kWidth, kHeight, 2, 6), false},
      {"palette of 1 bit", png(kWidth, kHeight, 1, 3, kPalette), true},
      {"palette of 8 bits", png(kWidth, kHeight, 8, 3, kPalette), true},
      {"palette of 16 bits", png(kWidth, kHeight, 16, 3, kPalette), false},
      {"interlaced", png(kWidth, kHeight, 8, 2, "", "", true), true},
      {"interlace method 2", replaced(grey(), 28, "\x02"), false},
      {"compression method 1", replaced(grey(), 26, "\x01"), false},
      {"filter method 1", replaced(grey(), 27, "\x01"), false},
      {"filter method 64 (MNG's)", replaced(grey(), 27, "\x40"), false},
      {"width 0", png(0, kHeight, 8, 0), false},
      {"height 0", replaced(grey(), 8, ihdr(kWidth, 0, 8, 0)), false},
      // libpng's own limit on a side is below OpenCV's.
      {"width 1,000,000", png(1000000, 1, 8, 0), true},
      {"width 1,000,001", png(1000001, 1, 8, 0), false},
      {"height 1,000,000", png(1, 1000000, 1, 0), true},
      {"height 1,000,001", png(1, 1000001, 1, 0), false},
      {"width 2^31 - 1", replaced(grey(), 8, ihdr(0x7FFFFFFF, kHeight, 8, 0)), false},
      {"width 2^32 - 1", replaced(grey(), 8, ihdr(0xFFFFFFFF, kHeight, 8, 0)), false},
      {"a header chunk of a wrong check sum", replaced(grey(), 8, withBadCheckSum(ihdr(kWidth, kHeight, 8, 0))), false},
      {"a header chunk of 14 bytes",
       kPngSignature + chunk("IHDR", ihdr(kWidth, kHeight, 8, 0).substr(8, 13) + "x") + idat(kWidth, kHeight, 8, 0) + kIend,
       false},
  };
  expectPictureVerdicts(rows);
}

TEST(PictureCheckPng, ChunksBeforeThePixelsAsLibpngReadsThem) {
  // Header and pixels kept apart, so rows can assemble chunks in orders png() never produces.
  const std::string header = ihdr(kWidth, kHeight, 8, 0), pixels = idat(kWidth, kHeight, 8, 0);
  // The explicit length keeps the NUL between keyword and text; built from the literal alone, the
  // string would stop at that NUL.
  const std::string text = chunk("tEXt", std::string("Comment\0hello", 13));
  std::string manyTexts, manyLarge;
  // Each text is numbered, so no two of the 1000 chunks are identical.
  for (int i = 0; i < 1000; ++i) manyTexts += chunk("tEXt", "Comment" + std::string(1, '\0') + std::to_string(i));
  // About a megabyte of text before the pixels, a chunk each kilobyte.
  for (int i = 0; i < 900; ++i) manyLarge += chunk("tEXt", "k" + std::string(1, '\0') + std::string(1000, 't'));
  // The over-long chunk is only a length of 0x80000000 and a name, with no data. The large text is
  // 3 + 1 + 8,000,000 bytes. The final row keeps the IDAT's 8-byte length and name and 12 of its
  // data bytes. The palette rows set the colour type against PLTE, counting one, two, none, 257
  // entries or a broken length.
  const std::vector<PictureRow> rows = {
      {"a text before the pixels", grey(text), true},
      {"1000 texts before the pixels", grey(manyTexts), true},
      {"900 kB of chunks before the pixels", grey(manyLarge), true},
      {"a text whose check sum is wrong (a warning)", grey(withBadCheckSum(text)), true},
      {"a text before the header", kPngSignature + text + header + pixels + kIend, false},
      {"an unknown ancillary chunk before the header", kPngSignature + chunk("prIv", "x") + header + pixels + kIend, true},
      {"an unknown ancillary chunk", grey(chunk("prIv", "anything")), true},
      {"an unknown critical chunk", grey(chunk("PRIV", "anything")), false},
      {"a chunk name with a digit", grey(chunk("pr1v", "anything")), false},
      {"a chunk longer than 2^31 - 1", grey(be(0x80000000u, 4) + "tEXt"), false},
      {"a chunk over libpng's 8 MB (a warning)", grey(chunk("tEXt", "big" + std::string(1, '\0') + std::string(8000000, 'b'))),
       true},
      {"a second header", grey(header), false},
      {"pixels before the header", kPngSignature + pixels + header + pixels + kIend, false},
      {"the end before the pixels", grey(kIend), false},
      {"a palette picture without its palette", png(kWidth, kHeight, 8, 3), false},
      {"a palette after the pixels", png(kWidth, kHeight, 8, 3, "", kPalette), false},
      {"two palettes", png(kWidth, kHeight, 8, 3, kPalette + kPalette), false},
      {"an empty palette", png(kWidth, kHeight, 8, 3, chunk("PLTE", "")), false},
      {"a palette of 257 colours", png(kWidth, kHeight, 8, 3, chunk("PLTE", std::string(3 * 257, 'p'))), false},
      {"a palette of a length not a multiple of 3", png(kWidth, kHeight, 8, 3, chunk("PLTE", std::string(7, 'p'))), false},
      {"a palette of more colours than the depth holds", png(kWidth, kHeight, 1, 3, chunk("PLTE", std::string(12, 'p'))),
       true},
      {"a palette whose check sum is wrong", png(kWidth, kHeight, 8, 3, withBadCheckSum(kPalette)), false},
      {"a palette in an RGB picture", png(kWidth, kHeight, 8, 2, kPalette), true},
      {"a palette of a wrong length in an RGB picture", png(kWidth, kHeight, 8, 2, chunk("PLTE", "ab")), true},
      {"an empty palette in an RGB picture", png(kWidth, kHeight, 8, 2, chunk("PLTE", "")), false},
      {"a palette in a grey picture (ignored)", grey(kPalette), true},
      {"an empty palette in a grey picture", grey(chunk("PLTE", "")), true},
      {"two palettes in a grey picture", grey(kPalette + kPalette), false},
      {"a palette of a wrong check sum in a grey picture", grey(withBadCheckSum(kPalette)), false},
      {"transparency of a wrong length", png(kWidth, kHeight, 8, 2, chunk("tRNS", "abc")), true},
      {"transparency before the palette", png(kWidth, kHeight, 8, 3, chunk("tRNS", "a") + kPalette), true},
      {"transparency in an RGBA picture", png(kWidth, kHeight, 8, 6, chunk("tRNS", "abcdef")), true},
      {"a broken gamma", grey(chunk("gAMA", "x")), true},
      {"chunks that break before the pixels", kPngSignature + header + std::string(64, '\0'), false},
      {"pixels cut short after a whole header", grey().substr(0, firstIdat(grey()) + 20), true},
  };
  // The pixels cut short are still taken (the header alone is read); OpenCV
  // fails them, so that row is checked here alone.
  std::vector<PictureRow> whole(rows.begin(), rows.end() - 1);
  // Every row but the last goes through the shared check.
  expectPictureVerdicts(whole);
  TempDir tmp;
  // The cut file is checked through the header reader alone: it reports a known size even though
  // OpenCV cannot decode the pixels.
  writeFile(tmp.path() / "cut.png", rows.back().bytes);
  EXPECT_TRUE(PictureHeader::readInputSize(tmp.path() / "cut.png").known);
}

TEST(PictureCheckPng, WrittenByOpenCv) {
  const cv::Mat colour = gradient();
  cv::Mat greyPicture, alpha, deep;
  cv::cvtColor(colour, greyPicture, cv::COLOR_BGR2GRAY);
  cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
  // Scaling by 257 maps 0..255 onto the full 16-bit range, since 255 × 257 = 65535.
  colour.convertTo(deep, CV_16UC3, 257);
  // BILEVEL writes 1-bit grey, and compression 0 writes deflate's stored blocks.
  const std::vector<PictureRow> rows = {
      {"colour", encodedPicture(".png", colour), true},
      {"grey", encodedPicture(".png", greyPicture), true},
      {"with alpha", encodedPicture(".png", alpha), true},
      {"16 bits", encodedPicture(".png", deep), true},
      {"one bit", encodedPicture(".png", greyPicture, {cv::IMWRITE_PNG_BILEVEL, 1}), true},
      {"stored", encodedPicture(".png", colour, {cv::IMWRITE_PNG_COMPRESSION, 0}), true},
      {"large, of many IDATs", encodedPicture(".png", gradient(1500, 1200)), true},
  };
  expectPictureVerdicts(rows);
}

// Where an eXIf chunk stands, whether libpng keeps it, and how OpenCV's own
// reader takes its orientation: the decoded size follows.
TEST(PictureCheckPng, OrientationWhereverTheFileHoldsIt) {
  // Orientation 6 is a quarter turn, which swaps width and height; 3 is a half turn, which keeps
  // them.
  const std::string turn = chunk("eXIf", orientation(6)), flip = chunk("eXIf", orientation(3));
  // The Make entry claims 100 ASCII bytes at offset 0xFFFF, far past the 54-byte block. The first
  // variant puts it before the orientation entry and the second after it.
  const std::string brokenMake = chunk("eXIf", exif(false, {{0x010F, 2, 100, 0xFFFF}, {0x0112, 3, 1, 6}}));
  const std::string makeAfter = chunk("eXIf", exif(false, {{0x0112, 3, 1, 6}, {0x010F, 2, 100, 0xFFFF}}));
  const std::string p = encodedPicture(".png", gradient());
  // `pixels` is the first IDAT's start and `end` the start of IEND, so inserting at `end` puts
  // chunks after the pixels.
  const std::size_t pixels = firstIdat(p), end = p.size() - 12;
  // Large: thousands of IDATs, far apart, are more than the reads allowed;
  // the chunks after them are found from the file's tail.
  const std::string big = encodedPicture(".png", noise(1500, 1000));
  // The block cut to 19 bytes keeps the 8-byte header, the count and the orientation entry only up
  // to its value's first byte. The respread file loses its IEND in respread, so the turn and a new
  // IEND are appended after the last of its 1,100-byte IDATs.
  const std::vector<PictureRow> rows = {
      {"orientation 6 before the pixels", inserted(p, pixels, turn), true},
      {"orientation 8, little-endian", inserted(p, pixels, chunk("eXIf", orientation(8, true))), true},
      {"orientation 3 (a flip)", inserted(p, pixels, flip), true},
      {"orientation 6 after the pixels", inserted(p, end, turn), true},
      {"orientation 6 after the pixels and a text", inserted(p, end, chunk("tEXt", std::string("a\0b", 3)) + turn), true},
      {"before the pixels a flip, after them a turn", inserted(inserted(p, end, turn), pixels, flip), true},
      {"a turn whose check sum is wrong, then a flip", inserted(p, pixels, withBadCheckSum(turn) + flip), true},
      {"a wrong byte order, then a turn", inserted(p, pixels, chunk("eXIf", "MIxx") + turn), true},
      {"one byte, then a turn", inserted(p, pixels, chunk("eXIf", "M") + turn), true},
      {"a turn after a make OpenCV cannot read", inserted(p, pixels, brokenMake), true},
      {"a turn before a make OpenCV cannot read", inserted(p, pixels, makeAfter), true},
      {"an orientation past the block's end",
       inserted(p, pixels, chunk("eXIf", exif(false, {{0x0112, 3, 1, 6}}, 0).substr(0, 19))), true},
      {"an eXIf before the header", inserted(p, 8, turn), false},
      {"large, turned after its many IDATs", inserted(big, big.size() - 12, turn), true},
      {"large, respread into thousands of IDATs, turned after them", respread(big, 1100) + turn + kIend, true},
  };
  expectPictureVerdicts(rows);
}

// Where the plan cannot find whether the picture turns, it counts the turn.
TEST(PictureCheckPng, AnOrientationOutOfReachIsPlanned) {
  TempDir tmp;
  // Thousands of IDATs 1 kB apart, and bytes after the end, so that neither
  // stepping through nor the tail finds the chunks after the pixels.
  std::string p = respread(encodedPicture(".png", noise(2000, 1500), {cv::IMWRITE_PNG_COMPRESSION, 0}), 1024);
  // The trailing bytes after IEND mean the file's last 12 bytes are no longer the end chunk.
  p += chunk("eXIf", orientation(6)) + kIend + "trailing bytes";
  writeFile(tmp.path() / "far.png", p);
  const PictureHeader::InputSize size = PictureHeader::readInputSize(tmp.path() / "far.png");
  EXPECT_TRUE(size.known);
  // The header reader still reports the stored, unturned sides.
  EXPECT_EQ(size.width, 2000);
  EXPECT_EQ(size.height, 1500);
  // The work estimate must cover at least the picture itself, since the turn could not be ruled
  // out.
  EXPECT_GE(size.workBytes, size.pictureBytes());
  const cv::Mat decoded = cv::imread((tmp.path() / "far.png").string(), cv::IMREAD_COLOR);
  // cv::Size is width first: OpenCV applies orientation 6 and decodes 1500 wide and 2000 tall.
  EXPECT_EQ(decoded.size(), cv::Size(1500, 2000));
}

// ------------------------------------------------------------------ JPEG

// Where a marker first stands in a JPEG.
std::size_t marker(const std::string& j, int code) {
  // Finds the first FF byte followed by `code`. A missing marker fails the test, reporting the
  // code, and npos is returned.
  const std::size_t at = j.find(std::string{'\xFF', static_cast<char>(code)});
  EXPECT_NE(at, std::string::npos) << code;
  return at;
}
// The two-byte length counts itself and the data but not the marker; "made here" gives length 11.
std::string segment(int code, const std::string& data) { return std::string{'\xFF', static_cast<char>(code)} + be(data.size() + 2, 2) + data; }
// An APP1 segment: the six-byte Exif identifier, then the TIFF block.
std::string exifSegment(const std::string& tiff) { return segment(0xE1, std::string("Exif\0\0", 6) + tiff); }

// A JPEG written by libjpeg itself, in ways OpenCV's encoder does not write.
std::string libjpeg(J_COLOR_SPACE in, int components, bool arithmetic, bool progressive, J_COLOR_SPACE as = JCS_UNKNOWN) {
  // The standard error manager is attached before jpeg_create_compress, which needs c.err set.
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and sets size at finish; the buffer is freed with
  // std::free once the string holds a copy.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = components;
  c.in_color_space = in;
  // jpeg_set_defaults picks the file's colour space from in_color_space, so it must follow that
  // assignment. The optional jpeg_set_colorspace then overrides it, for example RGB kept as RGB or
  // CMYK stored as YCCK.
  jpeg_set_defaults(&c);
  if (as != JCS_UNKNOWN) jpeg_set_colorspace(&c, as);
  c.arith_code = arithmetic ? TRUE : FALSE;
  // The progression script depends on the components and colour space, so it is built after they
  // are final.
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(kWidth * components));
  while (c.next_scanline < c.image_height) {
    // A diagonal ramp: sample i of row r is i × 3 + r, cut to 8 bits, so it repeats every 256.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>(i * 3 + c.next_scanline);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

TEST(PictureCheckJpeg, FramesAsLibjpegTakesThem) {
  const std::string j = encodedPicture(".jpg", gradient());
  const std::string progressive = encodedPicture(".jpg", gradient(), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  // In a frame, the marker is at sof and the two length bytes follow. Then come precision at sof +
  // 4, height at sof + 5, width at sof + 7, component count at sof + 9, and three bytes per
  // component from sof + 10.
  const std::size_t sof = marker(j, 0xC0), sos = marker(j, 0xDA), psof = marker(progressive, 0xC2);
  // Changes only the frame marker's type byte, so the same header is read as another kind of
  // frame.
  const auto frame = [&](int code) { return replaced(j, sof + 1, std::string(1, static_cast<char>(code))); };
  // The frame's component c: its id, sampling factors and quantisation table.
  const auto comp = [&](int c, int field) { return sof + 10 + 3 * static_cast<std::size_t>(c) + static_cast<std::size_t>(field); };
  const auto byte = [](int v) { return std::string(1, static_cast<char>(v)); };
  // 65500 is libjpeg's JPEG_MAX_DIMENSION; this file is at the limit, and patching its width to
  // 65501 goes one past.
  const std::string wide = encodedPicture(".jpg", gradient(65500, 8));
  const std::size_t wideSof = marker(wide, 0xC0);
  // The second frame copies 19 bytes: the marker and a 17-byte segment, which is 8 + 3 × 3 for
  // three components. Sampling byte 0x42 gives 4 × 2 = 8 luma blocks, and chroma 0x22 adds 4 more,
  // 13 in all. With chroma 0x11 the count is 8 + 1 + 1 = 10, libjpeg's limit per MCU. Sampling
  // byte 0x41 means horizontal 4, vertical 1.
  std::vector<PictureRow> rows = {
      {"baseline", j, true},
      {"extended sequential", frame(0xC1), true},
      {"progressive", progressive, true},
      {"arithmetic coded", libjpeg(JCS_RGB, 3, true, false), true},
      {"arithmetic coded, progressive", libjpeg(JCS_RGB, 3, true, true), true},
      {"lossless", frame(0xC3), false},
      {"hierarchical sequential", frame(0xC5), false},
      {"hierarchical progressive", frame(0xC6), false},
      {"hierarchical lossless", frame(0xC7), false},
      {"the reserved frame JPG", frame(0xC8), false},
      {"lossless, arithmetic coded", frame(0xCB), false},
      {"hierarchical, arithmetic coded", frame(0xCD), false},
      {"hierarchical progressive, arithmetic coded", frame(0xCE), false},
      {"hierarchical lossless, arithmetic coded", frame(0xCF), false},
      {"12-bit samples", replaced(j, sof + 4, byte(12)), false},
      {"16-bit samples", replaced(j, sof + 4, byte(16)), false},
      {"height 0 (a later DNL)", replaced(j, sof + 5, be(0, 2)), false},
      {"width 0", replaced(j, sof + 7, be(0, 2)), false},
      {"width 65500", wide, true},
      {"width 65501", replaced(wide, wideSof + 7, be(65501, 2)), false},
      {"height 65500", replaced(j, sof + 5, be(65500, 2)), true},
      {"height 65501", replaced(j, sof + 5, be(65501, 2)), false},
      {"a frame whose length disagrees with its components", replaced(j, sof + 3, byte(j[sof + 3] + 1)), false},
      {"a second frame", inserted(j, sos, j.substr(sof, 19)), false},
      {"sampling factor 0", replaced(j, comp(0, 1), byte(0x02)), false},
      {"sampling factor 5", replaced(j, comp(0, 1), byte(0x51)), false},
      {"sampling 4:1:1", replaced(j, comp(0, 1), byte(0x41)), true},
      {"sampling factor 3 of 3", replaced(j, comp(0, 1), byte(0x31)), true},
      {"sampling factors 4 and 3 (a fraction)", replaced(replaced(j, comp(0, 1), byte(0x41)), comp(1, 1), byte(0x31)), false},
      {"thirteen blocks in an MCU", replaced(replaced(j, comp(0, 1), byte(0x42)), comp(1, 1), byte(0x22)), false},
      {"ten blocks in an MCU", replaced(replaced(j, comp(0, 1), byte(0x42)), comp(1, 1), byte(0x11)), true},
      {"quantisation table 4", replaced(j, comp(1, 2), byte(4)), false},
      {"quantisation table 2, never defined", replaced(j, comp(1, 2), byte(2)), false},
      {"grey", encodedPicture(".jpg", [] {
         cv::Mat g;
         cv::cvtColor(gradient(), g, cv::COLOR_BGR2GRAY);
         return g;
       }()),
       true},
      {"RGB", libjpeg(JCS_RGB, 3, false, false, JCS_RGB), true},
      {"CMYK", libjpeg(JCS_CMYK, 4, false, false), true},
      {"YCCK", libjpeg(JCS_CMYK, 4, false, false, JCS_YCCK), true},
      {"progressive CMYK", libjpeg(JCS_CMYK, 4, false, true), true},
      {"progressive 12-bit", replaced(progressive, psof + 4, byte(12)), false},
  };
  // No component, two, five, more than libjpeg holds: no RGB from them. The
  // frame keeps its length right; the scan names the first component only.
  for (const int count : {0, 2, 5, 11}) {
    std::string components;
    for (int c = 0; c < count; ++c) components += byte(c + 1) + byte(0x11) + byte(0);
    // Frame data is 6 + 3 × count bytes, so its length field stays consistent.
    const std::string frameSegment = segment(0xC0, byte(8) + be(kHeight, 2) + be(kWidth, 2) + byte(count) + components);
    // A one-component scan: id 1, tables 0, spectral selection 0 to 63, no successive
    // approximation.
    const std::string scan = segment(0xDA, byte(1) + byte(1) + byte(0) + byte(0) + byte(63) + byte(0));
    // Splices the new frame over the old 19-byte one and the new scan over the old 14-byte header
    // (2 marker bytes and a length of 12 for three components). The tables between them and the
    // entropy data after are kept.
    const std::string file = j.substr(0, sof) + frameSegment + j.substr(sof + 19, sos - sof - 19) + scan +
                             j.substr(sos + 14);
    rows.push_back({std::to_string(count) + " components", file, false});
  }
  expectPictureVerdicts(rows);
}

TEST(PictureCheckJpeg, WrittenByOpenCv) {
  const cv::Mat colour = gradient();
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  // The restart interval of 3 puts RST markers in the entropy data every three MCUs.
  const std::vector<PictureRow> rows = {
      {"colour", encodedPicture(".jpg", colour), true},
      {"grey", encodedPicture(".jpg", grey), true},
      {"grey, progressive", encodedPicture(".jpg", grey, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), true},
      {"optimised Huffman tables", encodedPicture(".jpg", colour, {cv::IMWRITE_JPEG_OPTIMIZE, 1}), true},
      {"progressive and optimised",
       encodedPicture(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1, cv::IMWRITE_JPEG_OPTIMIZE, 1}), true},
      {"restart markers", encodedPicture(".jpg", colour, {cv::IMWRITE_JPEG_RST_INTERVAL, 3}), true},
      {"quality 100", encodedPicture(".jpg", colour, {cv::IMWRITE_JPEG_QUALITY, 100}), true},
      {"quality 1", encodedPicture(".jpg", colour, {cv::IMWRITE_JPEG_QUALITY, 1}), true},
      {"separate luma and chroma quality",
       encodedPicture(".jpg", colour, {cv::IMWRITE_JPEG_LUMA_QUALITY, 90, cv::IMWRITE_JPEG_CHROMA_QUALITY, 20}), true},
      {"one pixel", encodedPicture(".jpg", gradient(1, 1)), true},
      {"large", encodedPicture(".jpg", gradient(3000, 2000)), true},
  };
  expectPictureVerdicts(rows);
}

TEST(PictureCheckJpeg, SegmentsAndTheFirstScanAsLibjpegReadsThem) {
  const std::string j = encodedPicture(".jpg", gradient());
  const std::string progressive = encodedPicture(".jpg", gradient(), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  const std::size_t sof = marker(j, 0xC0), sos = marker(j, 0xDA), dht = marker(j, 0xC4), dqt = marker(j, 0xDB);
  const std::size_t psos = marker(progressive, 0xDA), pdht = marker(progressive, 0xC4);
  const auto byte = [](int v) { return std::string(1, static_cast<char>(v)); };
  // The scan's bytes: component count, then id and tables of each, then
  // spectral selection and successive approximation.
  const auto scanByte = [&](std::size_t i) { return sos + 4 + i; };
  std::string withoutTables = j;
  // Removes every DHT segment, marker and length together, searching again from the start each
  // time.
  while (withoutTables.find("\xFF\xC4") != std::string::npos) {
    const std::size_t at = withoutTables.find("\xFF\xC4");
    withoutTables.erase(at, 2 + (static_cast<unsigned char>(withoutTables[at + 2]) << 8 | static_cast<unsigned char>(withoutTables[at + 3])));
  }
  // The first DHT's length, for cutting out that one segment alone.
  const std::size_t dhtLength = static_cast<std::size_t>(static_cast<unsigned char>(j[dht + 2]) << 8 | static_cast<unsigned char>(j[dht + 3]));
  const std::size_t pdhtLength =
      static_cast<std::size_t>(static_cast<unsigned char>(progressive[pdht + 2]) << 8 | static_cast<unsigned char>(progressive[pdht + 3]));
  std::string manyApps;
  // 1000 segments of 1000 bytes, cycling through APP0 to APP15.
  for (int i = 0; i < 1000; ++i) manyApps += segment(0xE0 + i % 16, std::string(1000, 'a'));
  // dqt + 4 and dht + 4 are a table's class and id byte, and dht + 5 starts its 16 code-length
  // counts, with the symbols after them. The DAC data holds class and id pairs; its byte 0x05 puts
  // a lower bound of 5 over an upper of 0. The restart segment's data is 3 bytes where 2 belong.
  // In the progressive file, psos + 4 + 1 + 6 reaches the first scan's Ss, assuming it names three
  // components. Writing 14 into its Ah/Al byte gives Ah 0, Al 14.
  const std::vector<PictureRow> rows = {
      {"stray bytes before a marker", inserted(j, sos, "junk"), true},
      {"fill bytes before a marker", inserted(j, sos, "\xFF\xFF\xFF"), true},
      {"a stuffed zero before a marker", inserted(j, sos, std::string("\xFF\x00", 2)), true},
      {"100 kB of stray bytes", inserted(j, sos, std::string(100000, 'x')), true},
      {"stray bytes right after the start", inserted(j, 2, "x"), false},  // OpenCV's signature
      {"a thousand application segments, a megabyte", inserted(j, 2, manyApps), true},
      {"a comment", inserted(j, 2, segment(0xFE, "made here")), true},
      {"a comment of length 0", inserted(j, sos, "\xFF\xFE" + be(0, 2)), true},
      {"an application segment of length 1", inserted(j, sos, "\xFF\xE1" + be(1, 2)), true},
      {"a DNL segment", inserted(j, sos, segment(0xDC, be(kHeight, 2))), true},
      {"the parameterless TEM and a restart marker", inserted(j, sos, "\xFF\x01\xFF\xD3"), true},
      {"a restart interval", inserted(j, sos, segment(0xDD, be(4, 2))), true},
      {"a restart interval of a wrong length", inserted(j, sos, segment(0xDD, be(4, 3))), false},
      {"arithmetic conditions", inserted(j, sos, segment(0xCC, byte(0) + byte(0x10) + byte(17) + byte(5))), true},
      {"arithmetic conditions of table 32", inserted(j, sos, segment(0xCC, byte(32) + byte(5))), false},
      {"arithmetic DC bounds crossed", inserted(j, sos, segment(0xCC, byte(1) + byte(0x05))), false},
      {"a reserved marker", inserted(j, sos, segment(0x02, "x")), false},
      {"the hierarchical DHP", inserted(j, sos, segment(0xDE, "x")), false},
      {"the extension JPG0", inserted(j, sos, segment(0xF0, "x")), false},
      {"a second start", inserted(j, sos, "\xFF\xD8"), false},
      {"the end before the scan", j.substr(0, sos) + "\xFF\xD9", false},
      {"a scan before the frame", j.substr(0, sof) + j.substr(sos, 14) + j.substr(sof), false},
      {"a segment running past the end", j.substr(0, sos) + "\xFF\xFE" + be(100, 2) + "xx", false},
      {"a quantisation table 4", replaced(j, dqt + 4, byte(4)), false},
      {"a quantisation segment one byte long", replaced(j, dqt + 3, byte(j[dqt + 3] + 1)), false},
      {"16-bit quantisation values", inserted(j, sos, segment(0xDB, byte(0x12) + std::string(128, '\x01'))), true},
      {"a Huffman table 4", replaced(j, dht + 4, byte(0x04)), false},
      {"a Huffman segment of a wrong length", replaced(j, dht + 3, byte(j[dht + 3] + 1)), false},
      {"Huffman code lengths that overflow", replaced(j, dht + 5, std::string("\x01\x00", 2)), false},
      {"a DC symbol of 16", replaced(j, dht + 5 + 16, byte(16)), false},
      {"Huffman tables left out (motion JPEG)", withoutTables, true},
      {"Huffman tables left out of a progressive picture",
       progressive.substr(0, pdht) + progressive.substr(pdht + 2 + pdhtLength), false},
      {"a scan of Huffman table 2", replaced(j, scanByte(2), byte(0x22)), false},
      {"the first Huffman table left out (a standard one)",
       j.substr(0, dht) + j.substr(dht + 2 + dhtLength), true},
      {"a scan of a component the frame lacks", replaced(j, scanByte(1), byte(9)), false},
      {"a scan naming a component twice", replaced(j, scanByte(3), byte(j[scanByte(1)])), false},
      {"a scan of five components", replaced(j, scanByte(0), byte(5)), false},
      {"a sequential scan of odd spectral selection (a warning)", replaced(j, scanByte(8), byte(10)), true},
      {"a progressive DC scan of spectral end 5", replaced(progressive, psos + 4 + 1 + 6 + 1, byte(5)), false},
      {"a progressive scan of successive approximation 14",
       replaced(progressive, psos + 4 + 1 + 6 + 2, byte(14)), false},
  };
  expectPictureVerdicts(rows);
}

TEST(PictureCheckJpeg, OrientationOfTheFirstApplicationSegment1) {
  const std::string j = encodedPicture(".jpg", gradient());
  const std::string progressive = encodedPicture(".jpg", gradient(), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  // An APP1 that is not Exif, placed before the Exif one to check that the reader searches past
  // it.
  const std::string xmp = segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>");
  // Orientation 9 lies outside 1 to 8. The directory row is an 8-byte TIFF header pointing to
  // offset 4000. The TIFF-mark row raises big-endian 42 at bytes 2 and 3 to 43. The ASCII entry of
  // count 4 holds its text in the value field itself. The two-orientation row checks that the
  // first entry holds.
  const std::vector<PictureRow> rows = {
      {"orientation 6", inserted(j, 2, exifSegment(orientation(6))), true},
      {"orientation 7, little-endian", inserted(j, 2, exifSegment(orientation(7, true))), true},
      {"orientation 2 (a flip)", inserted(j, 2, exifSegment(orientation(2))), true},
      {"orientation 9 (none)", inserted(j, 2, exifSegment(orientation(9))), true},
      {"progressive, orientation 5", inserted(progressive, 2, exifSegment(orientation(5))), true},
      {"an XMP segment first, then a turn", inserted(j, 2, xmp + exifSegment(orientation(6))), true},
      {"a turn without the Exif name", inserted(j, 2, segment(0xE1, "Other\0" + orientation(6))), true},
      {"an empty segment first, then a turn", inserted(j, 2, segment(0xE1, "") + exifSegment(orientation(6))), true},
      {"a turn after a make OpenCV cannot read",
       inserted(j, 2, exifSegment(exif(false, {{0x010F, 2, 100, 0xFFFF}, {0x0112, 3, 1, 6}}))), true},
      {"a turn after a resolution OpenCV cannot read",
       inserted(j, 2, exifSegment(exif(false, {{0x011A, 5, 1, 0xFFFFFFF0}, {0x0112, 3, 1, 6}}))), true},
      {"a turn after a short text inside the entry",
       inserted(j, 2, exifSegment(exif(true, {{0x0110, 2, 4, 0x41424344}, {0x0112, 3, 1, 8}}))), true},
      {"two orientations: the first holds", inserted(j, 2, exifSegment(exif(false, {{0x0112, 3, 1, 1}, {0x0112, 3, 1, 6}}))),
       true},
      {"a directory past the block", inserted(j, 2, exifSegment("MM" + be(42, 2) + be(4000, 4))), true},
      {"a TIFF mark other than 42", inserted(j, 2, exifSegment(replaced(orientation(6), 3, "\x2B"))), true},
  };
  expectPictureVerdicts(rows);
}

// A turned progressive picture: the coefficients of every scan while it is
// decoded, then, once libjpeg freed them, the second picture of the turn.
TEST(PictureCheckJpeg, ATurnedPictureIsPlannedTurned) {
  TempDir tmp;
  const fs::path p = tmp.path() / "turned.jpg";
  // The Exif segment goes right after SOI, ahead of OpenCV's own segments.
  writeFile(p, inserted(encodedPicture(".jpg", gradient(), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 2, exifSegment(orientation(6))));
  const PictureHeader::InputSize size = PictureHeader::readInputSize(p);
  ASSERT_TRUE(size.known);
  // Orientation 6 swaps the sides: 71 wide, 97 tall.
  EXPECT_EQ(size.width, kHeight);
  EXPECT_EQ(size.height, kWidth);
  // Two bytes a coefficient, 64 of them for each 8 x 8 block: at least
  // those of the brightness, at full size.
  EXPECT_GE(size.workBytes, size.pictureBytes());
  // 97 × 71 × 2 = 13,774 bytes, the full-size coefficients counted as a lower bound.
  EXPECT_GE(size.workBytes, static_cast<std::uint64_t>(kWidth) * kHeight * 2);
  // The cap keeps the plan below twice the decoded picture.
  EXPECT_LT(size.workBytes, 2 * size.pictureBytes());
}

}  // namespace
