// Headers of the formats OpenCV reads through libraries that parse
// containers: TIFF (libtiff), WebP (libwebp), JPEG 2000 (OpenJPEG) and
// OpenEXR, each read as far as its library reads it before the pixels, with
// OpenCV's own checks on what it found.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/input_header_formats.h"

namespace PictureHeader::Formats {

namespace {

// ------------------------------------------------------------------- TIFF
//
// libtiff reads the first directory whole when the file is opened (the
// strip or tile arrays included) and refuses it for the faults it cannot
// mend; OpenCV then asks for the fields it needs, and in colour reads every
// strip or tile through libtiff's RGBA interface, each read on its own, so
// that every strip's bytes must be in the file.

constexpr U64 kNoValue = ~U64{0};

enum TiffTag : int {
  kWidth = 256, kLength = 257, kBits = 258, kCompression = 259, kPhotometric = 262, kStripOffsets = 273,
  kOrientation = 274, kSamples = 277, kRowsPerStrip = 278, kStripCounts = 279, kMinSample = 280,
  kMaxSample = 281, kPlanar = 284, kPredictor = 317, kColorMap = 320, kTileWidth = 322, kTileLength = 323,
  kTileOffsets = 324, kTileCounts = 325, kInkSet = 332, kExtraSamples = 338, kSampleFormat = 339,
  kSMinSample = 340, kSMaxSample = 341, kYCbCrCoefficients = 529, kYCbCrSubsampling = 530,
  kDataType = 32996, kImageDepth = 32997, kTileDepth = 32998,
};

enum Photometric : U64 {
  kMinIsWhite = 0, kMinIsBlack = 1, kRgb = 2, kPalette = 3, kSeparated = 5, kYCbCr = 6, kCieLab = 8,
  kLogL = 32844, kLogLuv = 32845,
};

enum Compression : U64 {
  kNone = 1, kCcittRle = 2, kFax3 = 3, kFax4 = 4, kLzw = 5, kOldJpeg = 6, kJpeg = 7, kDeflate = 8,
  kCcittRleW = 32771, kPixarLog = 32909, kAdobeDeflate = 32946, kSgiLog = 34676, kSgiLog24 = 34677,
  kLzma = 34925, kZstd = 50000, kWebpCodec = 50001,
};

// The size of one value of a TIFF type; 0 for a type libtiff does not know.
int tiffTypeBytes(U64 type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

struct TiffEntry {
  int tag = 0;
  U64 type = 0, count = 0;
  std::uint8_t field[8] = {};  // the value itself where it fits, else its offset
};

class TiffDirectory {
 public:
  TiffDirectory(FileBytes& f, bool little, bool big) : f(f), little(little), big(big) {}

  U64 num(const std::uint8_t* p, int n) const { return little ? le(p, n) : be(p, n); }

  // Where an entry's values lie and how many bytes they take.
  bool inlineValues(const TiffEntry& e, U64 count) const {
    return count <= 8 && count * static_cast<U64>(tiffTypeBytes(e.type)) <= (big ? 8U : 4U);
  }
  U64 valuesAt(const TiffEntry& e) const { return num(e.field, big ? 8 : 4); }

  // Whether the values are all in the file, without reading them.
  bool valuesInFile(const TiffEntry& e) const {
    const U64 size = static_cast<U64>(tiffTypeBytes(e.type));
    if (size == 0 || e.count > 0x7FFFFFFFULL / size) return false;
    if (inlineValues(e, e.count)) return true;
    const U64 at = valuesAt(e);
    return at <= f.size() && e.count * size <= f.size() - at;
  }

  // The first `count` values of an entry as libtiff converts them to
  // unsigned integers: nullopt for a type it does not convert, a negative
  // value or one outside the file.
  std::optional<std::vector<U64>> integers(const TiffEntry& e, U64 count) {
    const int size = tiffTypeBytes(e.type);
    const bool isSigned = e.type == 6 || e.type == 8 || e.type == 9 || e.type == 17;
    const bool integer = e.type == 1 || e.type == 3 || e.type == 4 || e.type == 13 || e.type == 16 || e.type == 18 ||
                         e.type == 7 || isSigned;
    if (!integer || count > e.count || count > kMaxReadBytes) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* p = e.field;
    if (!inlineValues(e, e.count)) {
      if (count * static_cast<U64>(size) > kMaxReadBytes) return std::nullopt;
      bytes = f.read(valuesAt(e), static_cast<std::size_t>(count * static_cast<U64>(size)));
      if (bytes.size() != count * static_cast<U64>(size)) return std::nullopt;
      p = bytes.data();
    }
    std::vector<U64> out(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i) {
      U64 v = num(p + i * static_cast<std::size_t>(size), size);
      if (isSigned && (v >> (8 * size - 1)) != 0) return std::nullopt;
      out[i] = v;
    }
    return out;
  }

  // One value within `limit`, as libtiff's readers of SHORT and LONG fields.
  std::optional<U64> one(const TiffEntry& e, U64 limit) {
    if (e.count != 1 || e.type == 7 || e.type == 13 || e.type == 18) return std::nullopt;
    const auto v = integers(e, 1);
    if (!v || (*v)[0] > limit) return std::nullopt;
    return (*v)[0];
  }
  std::optional<U64> shortValue(const TiffEntry& e) { return one(e, 0xFFFF); }
  std::optional<U64> longValue(const TiffEntry& e) {
    if (e.count == 1 && e.type == 13) {
      const auto v = integers(e, 1);
      if (v) return (*v)[0];
    }
    return one(e, 0xFFFFFFFF);
  }
  // One value, or one a sample all alike.
  std::optional<U64> perSampleShort(const TiffEntry& e, U64 samples) {
    if (e.count == 1) return shortValue(e);
    // libtiff reads the whole array, then compares a value a sample.
    if (e.count < samples || e.type == 7 || e.type == 13 || e.type == 18 || !valuesInFile(e)) return std::nullopt;
    const auto v = integers(e, samples);
    if (!v) return std::nullopt;
    for (const U64 x : *v)
      if (x > 0xFFFF || x != (*v)[0]) return std::nullopt;
    return (*v)[0];
  }

 private:
  FileBytes& f;
  bool little, big;
};

// libtiff's count of rows or columns in pieces of `piece`, 0 where it
// would overflow.
U64 howMany32(U64 x, U64 piece) {
  if (piece == 0 || x >= 0xFFFFFFFFULL - (piece - 1)) return 0;
  return (x + piece - 1) / piece;
}
U64 mul32(U64 a, U64 b) { return a != 0 && b > 0xFFFFFFFFULL / a ? 0 : a * b; }

struct TiffFields {
  U64 width = 0, length = 0, depth = 1;
  U64 bits = 1, samples = 1, compression = kNone, photometric = kNoValue, planar = 1;
  U64 rowsPerStrip = 0xFFFFFFFF, tileWidth = 0, tileLength = 0, tileDepth = 1;
  U64 sampleFormat = 1, orientation = 1, inkSet = 1, predictor = 1;
  U64 subH = 2, subV = 2;
  U64 extraSamples = 0, firstExtra = 0;
  bool hasWidthOrLength = false, hasBits = false, hasSamples = false, hasRowsPerStrip = false;
  bool hasSampleFormat = false, tiled = false, hasColorMap = false, badCoefficients = false;
  bool hasPhotometric = false;
  std::optional<TiffEntry> offsets, counts;
};

// Bytes of `rows` rows as libtiff stores them (one plane where planes are
// apart), 0 where it cannot (which libtiff refuses); YCbCr keeps its chroma
// subsampled.
U64 rowBytes(const TiffFields& t, U64 width, U64 rows) {
  if (width == 0 || rows == 0) return 0;
  const bool contig = t.planar == 1;
  if (contig && t.photometric == kYCbCr && t.samples == 3) {
    const auto valid = [](U64 s) { return s == 1 || s == 2 || s == 4; };
    if (!valid(t.subH) || !valid(t.subV)) return 0;
    const U64 blockSamples = t.subH * t.subV + 2;
    const U64 blocksAcross = howMany32(width, t.subH), blocksDown = howMany32(rows, t.subV);
    if (blocksAcross == 0 || blocksDown == 0) return 0;
    const U64 rowSamples = blocksAcross * blockSamples;
    return (rowSamples * t.bits + 7) / 8 * blocksDown;
  }
  const U64 samples = contig ? t.samples : 1;
  return (width * samples * t.bits + 7) / 8 * rows;
}

std::optional<TiffFields> tiffFields(TiffDirectory& d, std::vector<TiffEntry>& dir) {
  TiffFields t;
  const auto find = [&](int tag) -> TiffEntry* {
    for (auto& e : dir)
      if (e.tag == tag) return &e;
    return nullptr;
  };
  // Read first: the samples, then the compression (which may be given once a
  // sample).
  if (const TiffEntry* e = find(kSamples)) {
    const auto v = d.shortValue(*e);
    if (!v || *v == 0) return std::nullopt;
    t.samples = *v;
    t.hasSamples = true;
  }
  if (const TiffEntry* e = find(kCompression)) {
    const auto v = d.perSampleShort(*e, t.samples);
    if (!v) return std::nullopt;
    t.compression = *v;
  }
  // The fields that size everything: a fault in any is the directory's.
  for (const TiffEntry& e : dir) {
    std::optional<U64> v;
    switch (e.tag) {
      case kWidth: case kLength: case kImageDepth: case kTileWidth: case kTileLength: case kTileDepth:
      case kRowsPerStrip:
        if (!(v = d.longValue(e))) return std::nullopt;
        break;
      case kPlanar:
        if (!(v = d.shortValue(e)) || (*v != 1 && *v != 2)) return std::nullopt;
        t.planar = *v;
        break;
      case kExtraSamples: {
        if (e.count > 0xFFFF || e.count > t.samples) return std::nullopt;
        const auto values = d.integers(e, e.count);
        if (!values) return std::nullopt;
        for (const U64 x : *values)
          if (x > 2) return std::nullopt;
        t.extraSamples = e.count;
        t.firstExtra = e.count > 0 ? (*values)[0] : 0;
        break;
      }
      default: break;
    }
    if (e.tag == kWidth) t.width = *v, t.hasWidthOrLength = true;
    if (e.tag == kLength) t.length = *v, t.hasWidthOrLength = true;
    if (e.tag == kImageDepth) t.depth = *v;
    if (e.tag == kTileWidth) t.tileWidth = *v, t.tiled = true;
    if (e.tag == kTileLength) t.tileLength = *v, t.tiled = true;
    if (e.tag == kTileDepth && (t.tileDepth = *v) == 0) return std::nullopt;
    if (e.tag == kRowsPerStrip) {
      if (*v == 0) return std::nullopt;
      t.rowsPerStrip = *v;
      t.hasRowsPerStrip = true;
    }
  }
  if (!t.hasWidthOrLength) return std::nullopt;
  // The rest in the directory's order; only the sample fields refuse it.
  for (const TiffEntry& e : dir) {
    switch (e.tag) {
      case kBits: case kMinSample: case kMaxSample: case kDataType: case kSampleFormat: {
        const auto v = d.perSampleShort(e, t.samples);
        if (!v) return std::nullopt;
        if (e.tag == kBits) t.bits = *v, t.hasBits = true;
        if (e.tag == kSampleFormat) {
          if (*v < 1 || *v > 6) return std::nullopt;
          t.sampleFormat = *v;
          t.hasSampleFormat = true;
        }
        if (e.tag == kDataType) {
          static constexpr U64 formats[] = {4, 2, 1, 3};  // void, int, uint, float
          if (*v > 3) return std::nullopt;
          t.sampleFormat = formats[*v];
        }
        break;
      }
      case kSMinSample: case kSMaxSample:
        if (e.count != t.samples || (e.type != 11 && e.type != 12 && tiffTypeBytes(e.type) == 0) ||
            !d.valuesInFile(e))
          return std::nullopt;
        break;
      case kStripOffsets: case kTileOffsets: t.offsets = e; break;
      case kStripCounts: case kTileCounts: t.counts = e; break;
      case kColorMap:
        // Read only after the bits, and only for a palette of at most 24 bits.
        if (t.hasBits && t.bits <= 24 && e.count == 3 * (U64{1} << t.bits) && d.valuesInFile(e) &&
            (e.type == 3 || e.type == 1 || e.type == 4 || e.type == 8 || e.type == 6 || e.type == 9 ||
             e.type == 16 || e.type == 17))
          t.hasColorMap = true;
        break;
      case kPhotometric:
        if (const auto v = d.shortValue(e)) t.photometric = *v, t.hasPhotometric = true;
        break;
      case kOrientation:
        if (const auto v = d.shortValue(e); v && *v >= 1 && *v <= 8) t.orientation = *v;
        break;
      case kInkSet:
        if (const auto v = d.shortValue(e)) t.inkSet = *v;
        break;
      case kPredictor:
        if (const auto v = d.shortValue(e)) t.predictor = *v;
        break;
      case kYCbCrSubsampling:
        if (e.count == 2)
          if (const auto v = d.integers(e, 2); v && (*v)[0] <= 0xFFFF && (*v)[1] <= 0xFFFF)
            t.subH = (*v)[0], t.subV = (*v)[1];
        break;
      default: break;
    }
  }
  return t;
}

std::optional<Header> tiff(FileBytes& f) {
  const auto head = f.read(0, 16);
  if (head.size() < 8) return std::nullopt;
  const bool little = head[0] == 'I';
  const auto num = [&](const std::uint8_t* p, int n) { return little ? le(p, n) : be(p, n); };
  const bool big = num(&head[2], 2) == 43;
  if (big && (head.size() < 16 || num(&head[4], 2) != 8 || num(&head[6], 2) != 0)) return std::nullopt;
  const U64 ifd = big ? num(&head[8], 8) : num(&head[4], 4);
  if (ifd == 0) return std::nullopt;
  TiffDirectory d(f, little, big);

  // The directory: at most 4096 entries, all of them in the file.
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
  const auto countField = f.read(ifd, static_cast<std::size_t>(countBytes));
  if (countField.size() != static_cast<std::size_t>(countBytes)) return std::nullopt;
  const U64 entries = num(countField.data(), countBytes);
  if (entries == 0 || entries > 4096) return std::nullopt;
  const auto table = f.read(ifd + static_cast<U64>(countBytes), static_cast<std::size_t>(entries) * entryBytes);
  if (table.size() != entries * static_cast<U64>(entryBytes)) return std::nullopt;
  std::vector<TiffEntry> dir;
  dir.reserve(static_cast<std::size_t>(entries));
  for (U64 i = 0; i < entries; ++i) {
    const std::uint8_t* e = &table[static_cast<std::size_t>(i) * entryBytes];
    TiffEntry entry;
    entry.tag = static_cast<int>(num(e, 2));
    entry.type = num(e + 2, 2);
    entry.count = num(e + 4, big ? 8 : 4);
    std::memcpy(entry.field, e + (big ? 12 : 8), big ? 8 : 4);
    // A tag given twice: the first holds.
    if (std::none_of(dir.begin(), dir.end(), [&](const TiffEntry& x) { return x.tag == entry.tag; }))
      dir.push_back(entry);
  }

  auto fields = tiffFields(d, dir);
  if (!fields) return std::nullopt;
  TiffFields& t = *fields;
  // Old-style JPEG is taken apart from the strips by guesses this reader
  // does not make: not a picture here.
  if (t.compression == kOldJpeg) return std::nullopt;

  // Strips or tiles, and how many.
  U64 pieces = 0;
  if (!t.tiled) {
    pieces = t.rowsPerStrip == 0xFFFFFFFF ? 1 : howMany32(t.length, t.rowsPerStrip);
    t.tileWidth = t.width;
    t.tileLength = t.rowsPerStrip;
  } else {
    const U64 dx = t.tileWidth, dy = t.tileLength, dz = t.tileDepth;
    if (dx != 0 && dy != 0 && dz != 0)
      pieces = mul32(mul32(howMany32(t.width, dx), howMany32(t.length, dy)), howMany32(t.depth, dz));
  }
  if (t.planar == 2) pieces = mul32(pieces, t.samples);
  if (pieces == 0 || !t.offsets) return std::nullopt;
  const U64 fileSize = f.size();

  // The offsets and byte counts: a short array is padded with zeros (up to
  // a million), a longer one read as far as needed.
  constexpr U64 kMaxPadded = 1000000;
  const auto array = [&](const TiffEntry& e) -> std::optional<std::vector<U64>> {
    const bool kind = e.type == 3 || e.type == 4 || e.type == 16 || e.type == 1 || e.type == 13 || e.type == 18 ||
                      e.type == 6 || e.type == 8 || e.type == 9 || e.type == 17;
    if (!kind) return std::nullopt;
    const U64 have = std::min(e.count, pieces);
    if (e.count < pieces && pieces > kMaxPadded) return std::nullopt;
    if (have * static_cast<U64>(tiffTypeBytes(e.type)) > kMaxReadBytes) {
      (void)f.read(0, static_cast<std::size_t>(kMaxReadBytes));  // beyond the bounds: not known
      return std::nullopt;
    }
    auto v = d.integers(e, have);
    if (!v) return std::nullopt;
    v->resize(static_cast<std::size_t>(pieces), 0);
    return v;
  };
  auto offsets = array(*t.offsets);
  if (!offsets) return std::nullopt;
  std::optional<std::vector<U64>> counts;
  if (t.counts && !(counts = array(*t.counts))) return std::nullopt;

  // Samples beyond the photometric's colours are extra ones.
  const auto colours = [](U64 photometric) -> U64 {
    switch (photometric) {
      case kMinIsWhite: case kMinIsBlack: case kPalette: case 4: case kLogL: return 1;
      case kRgb: case kYCbCr: case kCieLab: case 9: case 10: case kLogLuv: return 3;
      case kSeparated: return 4;
      default: return 0;
    }
  };
  if (const U64 c = colours(t.photometric); c != 0 && t.samples - t.extraSamples > c) {
    if (t.extraSamples == 0) t.firstExtra = 0;
    t.extraSamples = t.samples - c;
  }
  // A palette without its colours.
  if (t.photometric == kPalette && !t.hasColorMap) {
    if (t.bits < 8) return std::nullopt;
    t.photometric = t.samples == 3 ? kRgb : kMinIsBlack;
  }

  // A row as libtiff counts it: subsampled YCbCr shares its chroma between
  // rows, a row then being a part of a row of blocks.
  const U64 scanline = t.planar == 1 && t.photometric == kYCbCr && t.samples == 3 && t.subV != 0
                           ? rowBytes(t, t.width, t.subV) / t.subV
                           : rowBytes(t, t.width, 1);
  const auto pieceBytes = [&](U64 rows) {
    return t.tiled ? (t.tileDepth == 0 ? 0 : rowBytes(t, t.tileWidth, rows) * t.tileDepth)
                   : rowBytes(t, t.width, std::min(rows, t.length));
  };
  // Byte counts libtiff makes up where they are missing or look wrong.
  const auto estimate = [&]() -> bool {
    counts.emplace(static_cast<std::size_t>(pieces), 0);
    if (t.compression != kNone) {
      U64 space = big ? 16 + 8 + entries * 20 + 8 : 8 + 2 + entries * 12 + 4;
      for (const TiffEntry& e : dir) {
        const U64 size = static_cast<U64>(tiffTypeBytes(e.type));
        if (size == 0 || e.count > ~U64{0} / size) return false;
        const U64 bytes = size * e.count;
        space += bytes <= (big ? 8U : 4U) ? 0 : bytes;
        if (space < bytes) return false;
      }
      space = fileSize < space ? fileSize : fileSize - space;
      if (t.planar == 2) space /= t.samples;
      for (U64& c : *counts) c = space;
      const U64 last = offsets->back();
      if (last > ~U64{0} - space) return false;
      if (last + space > fileSize) counts->back() = last >= fileSize ? 0 : fileSize - last;
    } else if (t.tiled) {
      for (U64& c : *counts) c = pieceBytes(t.tileLength);
    } else {
      const U64 stripsPerImage = t.planar == 2 ? pieces / t.samples : pieces;
      const U64 rows = stripsPerImage == 0 ? 0 : t.length / stripsPerImage;
      for (U64& c : *counts) c = scanline * rows;
    }
    if (!t.hasRowsPerStrip) t.rowsPerStrip = t.length;
    return true;
  };
  if (!counts) {
    if ((t.planar == 1 && pieces > 1) || (t.planar == 2 && pieces != t.samples)) return std::nullopt;
    if (!estimate()) return std::nullopt;
  } else if (pieces == 1 && !t.tiled) {
    const U64 count = (*counts)[0], offset = (*offsets)[0];
    const bool looksBad = offset != 0 && (count == 0 || (t.compression == kNone &&
                                                         ((offset <= fileSize && count > fileSize - offset) ||
                                                          count < scanline * t.length)));
    if (looksBad && !estimate()) return std::nullopt;
  } else if (t.planar == 1 && pieces > 2 && t.compression == kNone && (*counts)[0] != (*counts)[1] &&
             (*counts)[0] != 0 && (*counts)[1] != 0) {
    if (!estimate()) return std::nullopt;
  }
  if (scanline == 0 || pieceBytes(t.tiled ? t.tileLength : t.rowsPerStrip) == 0) return std::nullopt;

  // One large uncompressed strip is read in strips of about 8 KiB.
  if (t.planar == 1 && pieces == 1 && t.compression == kNone && !t.tiled) {
    const U64 rowBlock = t.photometric == kYCbCr && t.samples == 3 ? t.subV : 1;
    const U64 blockBytes = rowBytes(t, t.width, rowBlock);
    U64 rows = 0, bytes = 0;
    if (blockBytes > 8192) {
      rows = rowBlock, bytes = blockBytes;
    } else if (blockBytes > 0) {
      rows = 8192 / blockBytes * rowBlock, bytes = 8192 / blockBytes * blockBytes;
    }
    const U64 strips = rows == 0 ? 0 : howMany32(t.length, rows);
    const bool huge = strips > kMaxPadded && ((*counts)[0] >= fileSize || bytes > (fileSize - (*counts)[0]) / (strips - 1));
    if (rows != 0 && rows < t.rowsPerStrip && strips != 0 && !huge) {
      const U64 first = (*offsets)[0], total = (*counts)[0];
      if (first <= ~U64{0} - total && strips <= kMaxPadded * 4) {
        U64 at = first, left = total;
        offsets->assign(static_cast<std::size_t>(strips), 0);
        counts->assign(static_cast<std::size_t>(strips), 0);
        for (U64 i = 0; i < strips; ++i) {
          const U64 n = std::min(bytes, left);
          (*offsets)[i] = n != 0 ? at : 0;
          (*counts)[i] = n;
          at += n;
          left -= n;
        }
        pieces = strips;
        t.rowsPerStrip = rows;
        t.hasRowsPerStrip = true;
      }
    }
  }

  // OpenCV's header: the photometric tag must be there; sample depths it
  // reads.
  if (!t.hasPhotometric) return std::nullopt;
  const bool grey = t.photometric == kMinIsWhite || t.photometric == kMinIsBlack;
  const U64 cvChannels = t.hasSamples ? t.samples : (grey ? 1 : 3);
  if (cvChannels < 1 || cvChannels > 4) return std::nullopt;
  if (!(cvChannels == 3 && t.photometric == kLogLuv)) {
    U64 bits = t.hasBits ? t.bits : 1;
    if (bits > 8 && (t.photometric > 2 || (cvChannels != 1 && cvChannels != 3 && cvChannels != 4))) bits = 8;
    const U64 format = t.hasSampleFormat ? t.sampleFormat : 1;
    const bool integer = format == 1 || format == 2;
    switch (bits) {
      case 1: case 8: case 10: case 12: case 14: case 16:
        if (!integer) return std::nullopt;
        break;
      case 32:
        if (format != 3 && format != 2) return std::nullopt;
        break;
      case 64:
        if (format != 3) return std::nullopt;
        break;
      default: return std::nullopt;
    }
  }

  // libtiff's RGBA reading, which OpenCV's colour decode goes through.
  if (t.bits != 1 && t.bits != 2 && t.bits != 4 && t.bits != 8 && t.bits != 16) return std::nullopt;
  if (t.sampleFormat == 3) return std::nullopt;
  const U64 colourSamples = t.samples - t.extraSamples;
  U64 photometric = t.photometric, bits = t.bits;
  const bool contig = !(t.planar == 2 && t.samples > 1);
  switch (photometric) {
    case kMinIsWhite: case kMinIsBlack: case kPalette:
      if (t.planar == 1 && t.samples != 1 && t.bits < 8) return std::nullopt;
      break;
    case kYCbCr:
      if (t.planar == 1 && t.compression == kJpeg) photometric = kRgb;
      break;
    case kRgb:
      if (colourSamples < 3) return std::nullopt;
      break;
    case kSeparated:
      if (t.inkSet != 1 || t.samples < 4) return std::nullopt;
      break;
    case kLogL:
      if (t.compression != kSgiLog) return std::nullopt;
      photometric = kMinIsBlack, bits = 8;
      break;
    case kLogLuv:
      if ((t.compression != kSgiLog && t.compression != kSgiLog24) || t.planar != 1 || t.samples != 3 ||
          colourSamples != 3)
        return std::nullopt;
      photometric = kRgb, bits = 8;
      break;
    case kCieLab:
      if (t.samples != 3 || colourSamples != 3 || (t.bits != 8 && t.bits != 16)) return std::nullopt;
      break;
    default: return std::nullopt;
  }
  // Which pixels libtiff puts together: unassociated alpha is taken like
  // associated.
  U64 alpha = 0;
  if (t.extraSamples >= 1) alpha = t.firstExtra == 0 ? (t.samples > 3 ? 1 : 0) : t.firstExtra;
  if (t.extraSamples == 0 && t.samples == 4 && photometric == kRgb) alpha = 1;
  const U64 ycbcr = (t.subH << 4) | t.subV;
  bool put = false;
  if (contig) {
    switch (photometric) {
      case kRgb: put = (bits == 8 || bits == 16) && t.samples >= (alpha != 0 ? 4U : 3U); break;
      case kSeparated: put = bits == 8; break;
      case kPalette: put = bits <= 8; break;
      case kMinIsWhite: case kMinIsBlack: put = true; break;
      case kYCbCr:
        put = bits == 8 && t.samples == 3 && !t.badCoefficients &&
              (ycbcr == 0x44 || ycbcr == 0x42 || ycbcr == 0x41 || ycbcr == 0x22 || ycbcr == 0x21 ||
               ycbcr == 0x12 || ycbcr == 0x11);
        break;
      case kCieLab: put = true; break;
      default: break;
    }
  } else {
    switch (photometric) {
      case kMinIsWhite: case kMinIsBlack: case kRgb: put = bits == 8 || bits == 16; break;
      case kSeparated: put = bits == 8 && t.samples == 4; break;
      case kYCbCr: put = bits == 8 && t.samples == 3 && ycbcr == 0x11 && !t.badCoefficients; break;
      default: break;
    }
  }
  if (!put) return std::nullopt;

  // What the codecs demand before they decode a strip.
  switch (t.compression) {
    case kCcittRle: case kCcittRleW: case kFax3: case kFax4:
      if (t.bits != 1) return std::nullopt;
      break;
    case kJpeg:
      if (t.bits != 8) return std::nullopt;
      break;
    case kWebpCodec:
      if ((t.samples != 3 && t.samples != 4) || (t.bits != 8 && t.sampleFormat != 1)) return std::nullopt;
      break;
    case kSgiLog: case kSgiLog24:
      if (t.photometric != kLogL && t.photometric != kLogLuv) return std::nullopt;
      break;
    case kPixarLog:
      if (!(t.bits == 8 || t.bits == 16 || t.bits == 11 || t.bits == 12)) return std::nullopt;
      break;
    default: break;
  }
  if (t.compression == kLzw || t.compression == kDeflate || t.compression == kAdobeDeflate ||
      t.compression == kZstd || t.compression == kLzma || t.compression == kPixarLog) {
    if (t.predictor != 1 && t.predictor != 2) return std::nullopt;
    if (t.predictor == 2 && t.bits != 8 && t.bits != 16) return std::nullopt;
  }

  // OpenCV's own pieces: a strip of the rows per strip it is told (the
  // whole height without them), four bytes a pixel.
  const U64 cvTileWidth = t.tiled ? t.tileWidth : t.width;
  U64 cvTileLength = t.tiled ? t.tileLength : (t.hasRowsPerStrip ? t.rowsPerStrip : 0);
  if (cvTileLength == 0 || (!t.tiled && cvTileLength == 0xFFFFFFFF)) cvTileLength = t.length;
  constexpr U64 kMaxTileSide = U64{1} << 24;
  if (cvTileWidth == 0 || cvTileWidth > kMaxTileSide || cvTileLength == 0 || cvTileLength > kMaxTileSide)
    return std::nullopt;
  if (cvChannels > 4 || (t.hasBits ? t.bits : 1) > 64) return std::nullopt;
  const U64 cvBits = t.hasBits ? t.bits : 1;
  if (cvTileWidth * cvTileLength * cvChannels * std::max<U64>(1, cvBits / 8) >= (U64{1} << 30)) return std::nullopt;

  // Every strip or tile is read from the file on its own: its bytes must be
  // there (libtiff reads at most ten times the decoded size of a large
  // one). An uncompressed tile is taken only where libtiff's read buffer,
  // rounded to 1 KiB, comes out at the tile's size.
  const U64 decodedPiece = pieceBytes(t.tiled ? t.tileLength : t.rowsPerStrip);
  // Strips of planes apart: the RGBA reading gives up on a strip of the first
  // plane it cannot read, and goes on past one of any other plane.
  const U64 mustRead = !t.tiled && !contig ? pieces / t.samples : pieces;
  U64 rawMost = 0;
  for (U64 i = 0; i < pieces; ++i) {
    U64 count = (*counts)[i];
    const U64 offset = (*offsets)[i];
    const bool sized = count != 0 && count <= (U64{1} << 62);
    if (sized && count > (U64{1} << 20) && (count - 4096) / 10 > decodedPiece) count = decodedPiece * 10 + 4096;
    if (!sized || offset > fileSize || count > fileSize - offset) {
      if (i < mustRead) return std::nullopt;
      continue;
    }
    rawMost = std::max(rawMost, count);
    if (t.tiled && t.compression == kNone && (rawMost + 1023) / 1024 * 1024 != decodedPiece) return std::nullopt;
  }

  // The work: OpenCV's piece, libtiff's decoded piece (one a sample where
  // planes are apart), its raw piece, a codec's whole piece, and the turn
  // of orientations 5 to 8 into a second picture.
  const U64 cvPiece = cvTileWidth * cvTileLength * 4;
  const U64 libPiece = decodedPiece * (contig ? 1 : (alpha != 0 ? 4 : 3));
  const U64 raw = (rawMost + 1023) / 1024 * 1024;
  const bool bufferingCodec = t.compression == kJpeg || t.compression == kWebpCodec || t.compression == 34887 ||
                              t.compression == 34661 || t.compression == kPixarLog || t.compression == kSgiLog ||
                              t.compression == kSgiLog24 || t.compression == kLzma;
  const U64 codec = bufferingCodec ? 2 * std::max(decodedPiece, cvTileWidth * cvTileLength * 4) : 0;
  const bool turns = t.orientation >= 5;
  const U64 turn = turns ? t.width * t.length * 3 : 0;
  return Header{turns ? t.length : t.width, turns ? t.width : t.length, cvPiece + libPiece + raw + codec + turn};
}

// ------------------------------------------------------------------- WebP
//
// OpenCV takes a file as WebP where libwebp reads the features of its first
// 32 bytes; decoding then parses the whole container. Only RIFF files are
// taken here (a bare VP8 or VP8L stream, which libwebp also reads, is not a
// file anything writes).

constexpr U64 kWebpSignatureBytes = 32;
constexpr U64 kMaxChunkPayload = 0xFFFFFFFFULL - 8 - 1;

struct WebpFrame {
  U64 width = 0, height = 0;
  bool alpha = false;
};

// A VP8 key frame's header or a VP8L one, as libwebp's first checks take it.
std::optional<WebpFrame> vp8Frame(const std::uint8_t* p, U64 size, U64 chunkSize) {
  if (size < 10 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) return std::nullopt;
  const U64 bits = le(p, 3);
  if ((bits & 1) != 0 || ((bits >> 1) & 7) > 3 || ((bits >> 4) & 1) == 0 || (bits >> 5) >= chunkSize)
    return std::nullopt;
  const U64 w = le(p + 6, 2) & 0x3FFF, h = le(p + 8, 2) & 0x3FFF;
  if (w == 0 || h == 0) return std::nullopt;
  return WebpFrame{w, h, false};
}
std::optional<WebpFrame> vp8lFrame(const std::uint8_t* p, U64 size) {
  if (size < 5 || p[0] != 0x2F || (p[4] >> 5) != 0) return std::nullopt;
  const U64 bits = le(p + 1, 4);
  return WebpFrame{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, ((bits >> 28) & 1) != 0};
}

// WebPGetFeatures on the first 32 bytes.
std::optional<WebpFrame> webpFeatures(std::string_view s) {
  if (s.size() < kWebpSignatureBytes || s.substr(0, 4) != "RIFF" || s.substr(8, 4) != "WEBP") return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const U64 riff = le(p + 4, 4);
  if (riff < 12 || riff > kMaxChunkPayload) return std::nullopt;
  const U64 chunk = le(p + 16, 4);
  if (s.substr(12, 4) == "VP8X") {
    if (chunk != 10) return std::nullopt;
    const U64 w = le(p + 24, 3) + 1, h = le(p + 27, 3) + 1;
    if (w * h >= (U64{1} << 32)) return std::nullopt;
    return WebpFrame{w, h, (le(p + 20, 4) & 0x10) != 0};
  }
  const bool vp8 = s.substr(12, 4) == "VP8 ", vp8l = s.substr(12, 4) == "VP8L";
  if (!vp8 && !vp8l) return std::nullopt;
  if (chunk > riff - 12) return std::nullopt;
  return vp8 ? vp8Frame(p + 20, 12, chunk) : vp8lFrame(p + 20, 12);
}

bool webpSignature(std::string_view s) { return webpFeatures(s).has_value(); }

std::optional<Header> webp(FileBytes& f) {
  const auto start = f.read(0, static_cast<std::size_t>(kWebpSignatureBytes));
  const auto features = webpFeatures(std::string_view(reinterpret_cast<const char*>(start.data()), start.size()));
  if (!features) return std::nullopt;
  const U64 size = f.size(), riff = le(&start[4], 4);
  // The whole container: the RIFF size within the file, no animation, the
  // chunks before the picture's within the RIFF size and in the file.
  if (riff > size - 8) return std::nullopt;
  U64 at = 12;
  bool alphaChunk = false;
  std::uint8_t alphaHeader = 0;
  U64 alphaSize = 0;
  const bool extended = std::memcmp(&start[12], "VP8X", 4) == 0;
  if (extended) {
    if ((le(&start[20], 4) & 0x02) != 0) return std::nullopt;  // animation
    at = 30;
    U64 total = 4 + 8 + 10;
    for (;;) {
      const auto h = f.read(at, 9);
      if (h.size() < 8) return std::nullopt;
      const U64 payload = le(&h[4], 4);
      if (payload > kMaxChunkPayload) return std::nullopt;
      const U64 disk = (8 + payload + 1) & ~U64{1};
      total += disk;
      if (total > riff) return std::nullopt;
      if (std::memcmp(h.data(), "VP8 ", 4) == 0 || std::memcmp(h.data(), "VP8L", 4) == 0) break;
      if (size - at < disk) return std::nullopt;
      if (std::memcmp(h.data(), "ALPH", 4) == 0 && !alphaChunk) {
        alphaChunk = true;
        alphaSize = payload;
        alphaHeader = h.size() > 8 ? h[8] : 0;
      }
      at += disk;
    }
  }
  const auto h = f.read(at, 8 + 10);
  if (h.size() < 8) return std::nullopt;
  const bool lossless = std::memcmp(h.data(), "VP8L", 4) == 0;
  const U64 payload = le(&h[4], 4);
  if (riff >= 12 && payload > riff - 12) return std::nullopt;
  if (payload > size - at - 8) return std::nullopt;  // the picture's chunk cut short
  const U64 rest = size - at - 8;
  const std::optional<WebpFrame> frame =
      lossless ? vp8lFrame(&h[8], std::min<U64>(rest, h.size() - 8))
               : (rest < 10 ? std::nullopt : vp8Frame(&h[8], h.size() - 8, payload));
  if (!frame) return std::nullopt;
  if (extended && (frame->width != features->width || frame->height != features->height)) return std::nullopt;
  const U64 w = features->width, hgt = features->height, pixels = w * hgt;
  // A lossy picture's alpha plane, read first where there is one.
  if (!lossless && alphaChunk) {
    const U64 method = alphaHeader & 3, pre = (alphaHeader >> 4) & 3, reserved = alphaHeader >> 6;
    if (alphaSize <= 1 || method > 1 || pre > 1 || reserved != 0) return std::nullopt;
    if (method == 0 && alphaSize - 1 < pixels) return std::nullopt;
  }
  // With transparency OpenCV decodes into a four-channel picture of its own
  // first; a lossless picture is decoded whole into 32-bit pixels, a lossy
  // one's alpha plane is decoded whole, then filtered into a plane of its
  // own.
  U64 work = features->alpha ? pixels * 4 : 0;
  if (lossless) work += pixels * 4 + 32 * w * 4;
  if (!lossless && alphaChunk) work += pixels * 3 + 32 * w * 4;
  return Header{w, hgt, work};
}

// ------------------------------------------------------------- JPEG 2000
//
// OpenJPEG reads the boxes of a JP2 file up to the codestream, then the
// codestream's main header up to its first tile; OpenCV takes one to four
// unsigned components of 8 to 31 bits, at full size from the origin, in a
// colour space it converts.

struct J2kImage {
  U64 width = 0, height = 0, components = 0;
};

// The codestream's main header at `at`: SIZ first, then markers up to the
// first tile, COD and QCD among them.
std::optional<J2kImage> j2kMainHeader(FileBytes& f, U64 at, U64 end, U64 ihdrW, U64 ihdrH) {
  const auto s = f.read(at, 4 + 38);
  if (s.size() < 42 || be(s.data(), 2) != 0xFF4F || be(&s[2], 2) != 0xFF51) return std::nullopt;
  const U64 length = be(&s[4], 2);
  if (length < 2 + 36 || (length - 2 - 36) % 3 != 0) return std::nullopt;
  const U64 x1 = be(&s[8], 4), y1 = be(&s[12], 4), x0 = be(&s[16], 4), y0 = be(&s[20], 4);
  const U64 tdx = be(&s[24], 4), tdy = be(&s[28], 4), tx0 = be(&s[32], 4), ty0 = be(&s[36], 4);
  const U64 components = be(&s[40], 2);
  if (components >= 16385 || components != (length - 38) / 3) return std::nullopt;
  if (x0 >= x1 || y0 >= y1 || tdx == 0 || tdy == 0) return std::nullopt;
  const U64 tx1 = std::min<U64>(tx0 + tdx, 0xFFFFFFFF), ty1 = std::min<U64>(ty0 + tdy, 0xFFFFFFFF);
  if (tx0 > x0 || ty0 > y0 || tx1 <= x0 || ty1 <= y0) return std::nullopt;
  if (ihdrW > 0 && ihdrH > 0 && (ihdrW != x1 - x0 || ihdrH != y1 - y0)) return std::nullopt;
  const auto c = f.read(at + 42, static_cast<std::size_t>(components * 3));
  if (c.size() != components * 3) return std::nullopt;
  // OpenCV: one to four components, none signed, at least one of 8 bits or
  // more, none subsampled; the picture starts at the origin.
  if (components < 1 || components > 4 || x0 != 0 || y0 != 0) return std::nullopt;
  U64 most = 0;
  for (U64 i = 0; i < components; ++i) {
    const U64 ssiz = c[i * 3], dx = c[i * 3 + 1], dy = c[i * 3 + 2];
    if (dx < 1 || dy < 1) return std::nullopt;
    if ((ssiz & 0x7F) + 1 > 31) return std::nullopt;
    if ((ssiz >> 7) != 0 || dx != 1 || dy != 1) return std::nullopt;
    most = std::max(most, (ssiz & 0x7F) + 1);
  }
  if (most < 8) return std::nullopt;
  const auto tiles = [](U64 extent, U64 origin, U64 step) {
    const auto span = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(extent - origin)));
    const auto d = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(step)));
    if (d <= 0) return std::int64_t{0};
    return span <= 0 ? std::int64_t{0} : (span + d - 1) / d;
  };
  const std::int64_t tw = tiles(x1, tx0, tdx), th = tiles(y1, ty0, tdy);
  if (tw <= 0 || th <= 0 || tw > 65535 / th) return std::nullopt;
  // The markers up to the first tile: each of them whole.
  U64 m = at + 4 + length;
  bool cod = false, qcd = false;
  for (int markers = 0; markers < 4096; ++markers) {
    const auto h = f.read(m, 2 + 2 + 12);
    if (h.size() < 2 || m + 2 > end) return std::nullopt;
    const U64 marker = be(h.data(), 2);
    if (marker < 0xFF00) return std::nullopt;
    if (marker == 0xFF90) return cod && qcd ? std::optional(J2kImage{x1, y1, components}) : std::nullopt;
    if (h.size() < 4) return std::nullopt;
    const U64 size = be(&h[2], 2);
    if (size < 2 || m + 2 + size > end) return std::nullopt;
    if (marker == 0xFF52) {  // COD
      if (size < 12 || h.size() < 14) return std::nullopt;
      const U64 scod = h[4], order = h[5], layers = be(&h[6], 2), mct = h[8];
      const U64 levels = h[9], cbw = h[10], cbh = h[11], style = h[12], wavelet = h[13];
      if ((scod & ~U64{7}) != 0 || order > 4 || layers == 0 || mct > 1) return std::nullopt;
      if (levels + 1 > 33 || cbw + 2 > 10 || cbh + 2 > 10 || cbw + cbh + 4 > 12 || (style & 0x80) != 0 ||
          wavelet > 1)
        return std::nullopt;
      if (size != ((scod & 1) != 0 ? 12 + levels + 1 : 12)) return std::nullopt;
      cod = true;
    }
    if (marker == 0xFF5C) qcd = true;
    m += 2 + size;
  }
  return std::nullopt;
}

// The decoder's work: every component as 32-bit numbers in the picture it
// makes and in the tile it decodes, and OpenCV's conversion from YCC.
Header jpeg2000Work(const J2kImage& i) {
  return Header{i.width, i.height, i.width * i.height * std::max<U64>(i.components, 3) * 8};
}

std::optional<Header> j2k(FileBytes& f) {
  const auto i = j2kMainHeader(f, 0, f.size(), 0, 0);
  // A bare codestream names no colour space: OpenCV reads it as RGB, which
  // takes three components or more.
  if (!i || i->components < 3) return std::nullopt;
  return jpeg2000Work(*i);
}

std::optional<Header> jp2(FileBytes& f) {
  const U64 size = f.size();
  U64 at = 0;
  int index = 0;
  bool header = false;
  U64 ihdrW = 0, ihdrH = 0, ihdrComponents = 0, colourSpace = 0;
  bool colour = false, palette = false;
  // Boxes: the signature, the file type second, the header before the
  // codestream.
  for (int boxes = 0; boxes < 4096; ++boxes, ++index) {
    const auto b = f.read(at, 16);
    if (b.size() < 8) return std::nullopt;
    U64 length = be(b.data(), 4), head = 8;
    if (length == 1) {
      if (b.size() < 16) return std::nullopt;
      length = be(&b[8], 8);
      head = 16;
    } else if (length == 0) {
      length = size - at;
    }
    const std::string_view type(reinterpret_cast<const char*>(&b[4]), 4);
    if (index == 0 && type != "jP  ") return std::nullopt;
    // OpenJPEG reads the codestream from its box's header on to the file's
    // end, whatever length the box gives.
    if (type == "jp2c") {
      if (!header || ihdrComponents == 0) return std::nullopt;
      const auto i = j2kMainHeader(f, at + head, size, ihdrW, ihdrH);
      if (!i) return std::nullopt;
      // sRGB, greys, YCC or none named (read as RGB); no palette.
      if (palette) return std::nullopt;
      const bool known = !colour || colourSpace == 16 || colourSpace == 17 || colourSpace == 18;
      if (!known && (colourSpace == 12 || colourSpace == 24)) return std::nullopt;
      const bool grey = colour && colourSpace == 17;
      if (!grey && i->components < 3) return std::nullopt;
      return jpeg2000Work(*i);
    }
    if (length < head || length > size - at) return std::nullopt;
    if (index == 1 && (type != "ftyp" || length < head + 8 || (length - head - 8) % 4 != 0)) return std::nullopt;
    if (type == "jp2h") {
      if (header) return std::nullopt;
      header = true;
      U64 in = at + head;
      bool first = true;
      while (in < at + length) {
        const auto s = f.read(in, 8 + 15);
        if (s.size() < 8) return std::nullopt;
        const U64 sub = be(s.data(), 4);
        if (sub < 8 || sub > at + length - in) return std::nullopt;
        const std::string_view name(reinterpret_cast<const char*>(&s[4]), 4);
        if (name == "ihdr") {
          if (sub != 22 || s.size() < 22) return std::nullopt;
          ihdrH = be(&s[8], 4), ihdrW = be(&s[12], 4), ihdrComponents = be(&s[16], 2);
          if (ihdrComponents == 0 || ihdrComponents > 16384) return std::nullopt;
        } else if (first) {
          return std::nullopt;  // the image header comes first
        }
        if (name == "colr" && !colour) {
          if (sub < 8 + 3) return std::nullopt;
          const U64 method = s[8];
          if (method == 1) {
            if (sub < 8 + 7) return std::nullopt;
            colourSpace = be(&s[11], 4);
            colour = true;
          } else if (method == 2) {
            colour = true;
            colourSpace = 0;
          }
        }
        if (name == "pclr") palette = true;
        first = false;
        in += sub;
      }
      if (ihdrComponents == 0) return std::nullopt;
    }
    at += length;
    if (at >= size) return std::nullopt;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- OpenEXR
//
// OpenEXR reads the header of the first part whole and checks it; OpenCV
// reads the red, green and blue channels, or luminance (with chroma), or a
// depth channel, one row at a time as floats.
//
// The library reads each attribute's value as its type says, not as its
// size field says: a type of fixed size takes that many bytes, a channel
// list runs to its empty name, and only text, vectors, previews and types it
// does not know go by the size field.

// The bytes of a value of a type of fixed size; 0 for any other type.
U64 exrFixedBytes(std::string_view type) {
  static constexpr std::pair<std::string_view, U64> kSizes[] = {
      {"box2i", 16},    {"box2f", 16},   {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
      {"double", 8},    {"envmap", 1},   {"float", 4},           {"int", 4},         {"keycode", 28},
      {"lineOrder", 1}, {"m33f", 36},    {"m33d", 72},           {"m44f", 64},       {"m44d", 128},
      {"rational", 8},  {"tiledesc", 9}, {"timecode", 8},        {"v2i", 8},         {"v2f", 8},
      {"v2d", 16},      {"v3i", 12},     {"v3f", 12},            {"v3d", 24}};
  for (const auto& [name, bytes] : kSizes)
    if (name == type) return bytes;
  return 0;
}

std::optional<Header> openExr(FileBytes& f) {
  const auto head = f.read(0, 8);
  if (head.size() < 8 || le(head.data(), 4) != 20000630) return std::nullopt;
  const U64 version = le(&head[4], 4);
  const bool tiled = (version & 0x200) != 0, longNames = (version & 0x400) != 0;
  const bool nonImage = (version & 0x800) != 0, multipart = (version & 0x1000) != 0;
  if ((version & 0xFF) != 2 || (version & ~U64{0x1EFF}) != 0) return std::nullopt;
  if (tiled && (nonImage || multipart)) return std::nullopt;
  const std::size_t maxName = longNames ? 256 : 32;
  U64 at = 8;
  std::vector<std::uint8_t> block;
  U64 blockAt = 0;
  // Bytes at `at`, read a block at a time.
  const auto bytes = [&](U64 offset, std::size_t count) -> const std::uint8_t* {
    if (offset < blockAt || offset + count > blockAt + block.size()) {
      block = f.read(offset, std::max<std::size_t>(count, 4096));
      blockAt = offset;
      if (block.size() < count) return nullptr;
    }
    return block.data() + (offset - blockAt);
  };
  const auto text = [&](std::string& out) {
    out.clear();
    for (std::size_t i = 0; i <= maxName; ++i) {
      const std::uint8_t* c = bytes(at++, 1);
      if (c == nullptr) return false;
      if (*c == 0) return true;
      out.push_back(static_cast<char>(*c));
    }
    return false;
  };
  const auto i32 = [](const std::uint8_t* p) { return static_cast<std::int64_t>(static_cast<std::int32_t>(le(p, 4))); };
  std::int64_t x0 = 0, y0 = 0, x1 = 63, y1 = 63;
  U64 compression = 0, lineOrder = 0, channels = 0, type = 0;
  bool hasChannels = false, hasTiles = false, colourChannels = false, deep = false;
  U64 tileW = 0, tileH = 0, linesPerChunk = 1;
  float aspect = 1, screenWidth = 1;
  std::vector<std::pair<std::int64_t, std::int64_t>> sampling;
  // The header starts with these; an attribute given again keeps its type.
  std::map<std::string, std::string, std::less<>> types = {
      {"channels", "chlist"},        {"compression", "compression"}, {"dataWindow", "box2i"},
      {"displayWindow", "box2i"},    {"lineOrder", "lineOrder"},     {"pixelAspectRatio", "float"},
      {"screenWindowCenter", "v2f"}, {"screenWindowWidth", "float"}};
  for (int attributes = 0;; ++attributes) {
    if (attributes > 4096) return std::nullopt;
    std::string name, typeName;
    if (!text(name)) return std::nullopt;
    if (name.empty()) break;
    if (!text(typeName) || typeName.empty()) return std::nullopt;
    const std::uint8_t* s = bytes(at, 4);
    if (s == nullptr) return std::nullopt;
    const auto valueSize = static_cast<std::int32_t>(le(s, 4));
    at += 4;
    if (valueSize < 0) return std::nullopt;
    const U64 n = static_cast<U64>(valueSize);
    if (const auto [known, added] = types.try_emplace(name, typeName); !added && known->second != typeName)
      return std::nullopt;
    if (name == "dataWindow" || name == "displayWindow") {
      const std::uint8_t* v = bytes(at, 16);
      if (v == nullptr) return std::nullopt;
      const std::int64_t a = i32(v), b = i32(v + 4), c = i32(v + 8), d = i32(v + 12);
      constexpr std::int64_t kHalf = 0x7FFFFFFF / 2;
      if (a > c || b > d || a <= -kHalf || b <= -kHalf || c >= kHalf || d >= kHalf) return std::nullopt;
      if (name == "dataWindow") x0 = a, y0 = b, x1 = c, y1 = d;
    } else if (name == "compression" || name == "lineOrder") {
      const std::uint8_t* v = bytes(at, 1);
      if (v == nullptr) return std::nullopt;
      (name == "compression" ? compression : lineOrder) = *v;
    } else if (name == "pixelAspectRatio" || name == "screenWindowWidth") {
      const std::uint8_t* v = bytes(at, 4);
      if (v == nullptr) return std::nullopt;
      const auto bits = static_cast<std::uint32_t>(le(v, 4));
      float x = 0;
      std::memcpy(&x, &bits, 4);
      (name == "pixelAspectRatio" ? aspect : screenWidth) = x;
    } else if (name == "tiles") {
      const std::uint8_t* v = typeName == "tiledesc" ? bytes(at, 9) : nullptr;
      if (v == nullptr) return std::nullopt;
      tileW = le(v, 4), tileH = le(v + 4, 4);
      hasTiles = true;
      if ((v[8] & 0x0F) > 2 || (v[8] >> 4) > 1) return std::nullopt;
    } else if (name == "type") {
      if (typeName != "string") return std::nullopt;
      const std::uint8_t* v = bytes(at, static_cast<std::size_t>(std::min<U64>(n, 64)));
      if (v == nullptr) return std::nullopt;
      const std::string t(reinterpret_cast<const char*>(v), static_cast<std::size_t>(std::min<U64>(n, 64)));
      deep = t == "deepscanline" || t == "deeptile";
      type = t == "scanlineimage" ? 1 : t == "tiledimage" ? 2 : deep ? 3 : 4;
    }

    // The value as the type reads it.
    if (const U64 fixed = exrFixedBytes(typeName); fixed != 0) {
      if (typeName == "keycode") {
        // Each field within its range, or the library refuses it.
        static constexpr std::int64_t kLow[] = {0, 0, 0, 0, 0, 1, 20}, kHigh[] = {99, 99, 999999, 9999, 119, 15, 120};
        const std::uint8_t* v = bytes(at, 28);
        if (v == nullptr) return std::nullopt;
        for (int i = 0; i < 7; ++i)
          if (i32(v + 4 * i) < kLow[i] || i32(v + 4 * i) > kHigh[i]) return std::nullopt;
      }
      at += fixed;
    } else if (typeName == "chlist") {
      // Names, each with type, linearity, reserved bytes and sampling.
      const bool picture = name == "channels";
      hasChannels = hasChannels || picture;
      for (;;) {
        std::string channel;
        if (!text(channel)) return std::nullopt;
        if (channel.empty()) break;
        const std::uint8_t* c = bytes(at, 16);
        if (c == nullptr) return std::nullopt;
        at += 16;
        if (!picture) continue;
        const U64 pixelType = le(c, 4);
        const auto xs = static_cast<std::int32_t>(le(c + 8, 4)), ys = static_cast<std::int32_t>(le(c + 12, 4));
        if (pixelType > 2 || xs < 1 || ys < 1) return std::nullopt;
        if ((tiled || deep) && (xs != 1 || ys != 1)) return std::nullopt;
        sampling.emplace_back(xs, ys);
        ++channels;
        if (channel == "R" || channel == "G" || channel == "B" || channel == "Y" || channel == "Z")
          colourChannels = true;
      }
    } else if (typeName == "floatvector") {
      at += n / 4 * 4;
    } else if (typeName == "stringvector") {
      // Texts each after its length, filling the size exactly.
      for (U64 read = 0; read < n;) {
        const std::uint8_t* v = bytes(at, 4);
        if (v == nullptr) return std::nullopt;
        const std::int64_t length = i32(v);
        read += 4;
        if (length < 0 || read > n || static_cast<U64>(length) > n - read) return std::nullopt;
        read += static_cast<U64>(length);
        at += 4 + static_cast<U64>(length);
      }
    } else if (typeName == "preview") {
      // Width and height, then 4 bytes a pixel: the size must say just that.
      const std::uint8_t* v = bytes(at, 8);
      if (v == nullptr) return std::nullopt;
      const std::int64_t w = i32(v), h = i32(v + 4);
      if (w < 0 || h < 0 || static_cast<U64>(w) * static_cast<U64>(h) * 4 + 8 != n) return std::nullopt;
      at += n;
    } else if (typeName == "idmanifest") {
      // Its uncompressed size in 8 bytes, then the size less 4.
      if (n < 4) return std::nullopt;
      at += n + 4;
    } else {
      at += n;  // text, or a type the library does not know
    }
  }
  if (!hasChannels || channels == 0) return std::nullopt;
  if (compression > 9 || lineOrder > 2) return std::nullopt;
  if (!std::isnormal(aspect) || aspect < 1e-6F || aspect > 1e6F || screenWidth < 0) return std::nullopt;
  const bool tiledPart = tiled || type == 2;
  if (multipart && type == 0) return std::nullopt;
  // Deep data, or a part of no type known, InputFile does not read.
  if (deep || type == 4 || (nonImage && type == 0)) return std::nullopt;
  if (tiledPart) {
    if (!hasTiles || tileW == 0 || tileH == 0 || tileW > 0x7FFFFFFF || tileH > 0x7FFFFFFF) return std::nullopt;
    if (lineOrder > 2) return std::nullopt;
  } else if (lineOrder == 2) {
    return std::nullopt;
  }
  for (const auto& [xs, ys] : sampling)
    if (x0 % xs != 0 || y0 % ys != 0 || (x1 - x0 + 1) % xs != 0 || (y1 - y0 + 1) % ys != 0) return std::nullopt;
  if (!colourChannels) return std::nullopt;
  const U64 w = static_cast<U64>(x1 - x0 + 1), h = static_cast<U64>(y1 - y0 + 1);
  // The chunk the library decodes a row from: lines of its compression, or a
  // row of tiles, held compressed and decoded; OpenCV's own row is small.
  static constexpr U64 kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  linesPerChunk = tiledPart ? tileH : kLines[compression];
  const U64 chunk = std::min(linesPerChunk, h) * w * channels * 4;
  return Header{w, h, 3 * chunk + (h / std::max<U64>(linesPerChunk, 1) + 1) * 8};
}

bool tiffSignature(std::string_view s) {
  const std::string_view h = s.substr(0, 4);
  return h == std::string_view("II*\0", 4) || h == std::string_view("MM\0*", 4) || h == std::string_view("II+\0", 4) ||
         h == std::string_view("MM\0+", 4);
}
bool jp2Signature(std::string_view s) { return s.substr(0, 12) == std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12); }
bool j2kSignature(std::string_view s) { return s.substr(0, 4) == "\xFF\x4F\xFF\x51"; }
bool exrSignature(std::string_view s) { return s.substr(0, 4) == "\x76\x2F\x31\x01"; }

}  // namespace

const Decoder kTiff{"TIFF", tiffSignature, tiff};
const Decoder kWebp{"WebP", webpSignature, webp};
const Decoder kJp2{"JPEG 2000", jp2Signature, jp2};
const Decoder kJ2k{"JPEG 2000 codestream", j2kSignature, j2k};
const Decoder kExr{"OpenEXR", exrSignature, openExr};

}  // namespace PictureHeader::Formats
