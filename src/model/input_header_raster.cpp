// Headers of the formats OpenCV reads with decoders of its own: bitmaps,
// the PNM family, PFM, Sun raster and Radiance. Each is read as that decoder
// reads it, byte for byte: the fields it checks, the bytes it reads before
// the pixels (a read past the end makes it give up), and the checks its
// pixel reading makes on the header alone (and on the lengths of a bitmap's
// 8-bit runs).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/input_header_formats.h"

namespace PictureHeader::Formats {

namespace {

constexpr U64 kInt32Max = 0x7FFFFFFF;

// The C locale's classes, as OpenCV's decoders ask isdigit and isspace.
bool space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(int c) { return c >= '0' && c <= '9'; }

std::int32_t s32(U64 v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Whether OpenCV's size check lets a picture on to the decoder's pixel
// reading, whose own checks of the header count only then: a larger one is
// known, but not decodable.
bool reachesPixels(U64 w, U64 h) { return w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

// The file's bytes one after the other, as OpenCV's byte stream gives them:
// -1 past the end (where the stream throws) or past the bounds.
class Cursor {
 public:
  Cursor(FileBytes& file, U64 from) : f(file), at(from) {}
  int get() {
    const int b = f.byte(at);
    if (b >= 0) ++at;
    return b;
  }
  U64 pos() const { return at; }

 private:
  FileBytes& f;
  U64 at;
};

// Text up to its first zero byte, as the C string functions see it.
std::string cString(std::string s) {
  s.resize(std::min(s.size(), s.find('\0')));
  return s;
}

// A number as a C library's strtol reads it (held at the long's limits),
// then cut to an int as atoi and scanf's %d store it.
std::int32_t cInt(const std::string& text) {
  return static_cast<std::int32_t>(std::strtol(cString(text).c_str(), nullptr, 10));
}

// ---------------------------------------------------------------- bitmaps

// Whether OpenCV's reading of 8-bit runs keeps each run within its row: a
// run, or a stretch of pixels given as they are, that reaches past the end
// of its row makes it give up (a run that ends a row starts the next). The
// runs are followed from the pixels' offset until the picture is full; runs
// that end early are pixels cut short, taken as any other, and so are runs
// beyond what a header may read.
bool rle8RunsFitRows(FileBytes& f, U64 at, U64 width, U64 height) {
  U64 x = 0, y = 0;
  bool rowEnded = false;  // the last run ended its row
  // On by `count` pixels as OpenCV fills them, row after row.
  const auto move = [&](U64 count) {
    const U64 step = std::min(count, width - x);
    x += step;
    count -= step;
    if (x < width) return;
    x = 0;
    if (++y >= height) return;
    y += count / width;
    x = count % width;
  };
  const auto next = [&]() { return f.readsLeft() > 0 && f.bytesLeft() > 0 ? f.byte(at++) : -1; };
  for (;;) {
    const int count = next(), code = next();
    if (count < 0 || code < 0) return true;
    if (count != 0) {
      if (x + static_cast<U64>(count) > width) return false;
      const U64 row = y;
      move(static_cast<U64>(count));
      rowEnded = y != row;
      if (y >= height) return true;
    } else if (code > 2) {
      if (x + static_cast<U64>(code) > width) return false;
      at += static_cast<U64>((code + 1) & ~1);
      x += static_cast<U64>(code);
      rowEnded = false;
    } else {
      // The end of a row (0) or of the picture (1), or a move (2) right and
      // down by the next two bytes; a row's end right after a run that ended
      // the row is passed over.
      U64 skip = width - x, rows = height - y;
      if (code != 0 || !rowEnded || skip < width) {
        if (code == 2) {
          const int right = next(), down = next();
          if (right < 0 || down < 0) return true;
          skip = static_cast<U64>(right);
          rows = static_cast<U64>(down);
        }
        if (code != 0) skip += rows * width;
        move(skip);
        if (y >= height) return true;
      }
      rowEnded = false;
    }
  }
}

// The file header, then the info header that its size names: sizes of 12
// (OS/2) and from 36 on; the kinds of pixels OpenCV decodes; the palette (or
// the masks of 16-bit pixels) read right after the info header, before the
// picture; what its pixel reading asks of the header alone; and 8-bit runs
// that keep within their rows.
std::optional<Header> bmp(FileBytes& f) {
  const auto h = f.read(0, 70);
  if (h.size() < 18) return std::nullopt;
  const std::int32_t offset = s32(le(&h[10], 4)), size = s32(le(&h[14], 4));
  const auto oneOf = [](std::int64_t v, std::initializer_list<std::int64_t> values) {
    return std::find(values.begin(), values.end(), v) != values.end();
  };
  // Whether the file holds the bytes up to (not with) `end`.
  const auto holds = [&](U64 end) { return end <= h.size() || f.read(end - 1, 1).size() == 1; };
  std::int64_t width = 0, height = 0;
  bool rle8 = false;
  if (size == 12) {
    if (h.size() < 26) return std::nullopt;
    width = static_cast<std::int64_t>(le(&h[18], 2));
    height = static_cast<std::int64_t>(le(&h[20], 2));
    const auto bits = static_cast<std::int16_t>(le(&h[24], 2));
    if (width == 0 || height == 0 || !oneOf(bits, {1, 4, 8, 24, 32})) return std::nullopt;
    if (bits <= 8 && !holds(26 + (U64{3} << bits))) return std::nullopt;
  } else if (size >= 36) {
    if (h.size() < 50) return std::nullopt;
    width = s32(le(&h[18], 4));
    height = s32(le(&h[22], 4));
    const auto bits = static_cast<std::int16_t>(le(&h[28], 2));
    const std::int32_t compression = s32(le(&h[30], 4)), colours = s32(le(&h[46], 4));
    enum : std::int32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };
    if (compression < kRgb || compression > kBitFields) return std::nullopt;
    // The masks of 32-bit pixels, read inside a header of 56 bytes or more.
    if (bits == 32 && compression == kBitFields && size >= 56 && h.size() < 70) return std::nullopt;
    const bool decoded = (oneOf(bits, {1, 4, 8, 24, 32}) && compression == kRgb) ||
                         (oneOf(bits, {16, 32}) && (compression == kRgb || compression == kBitFields)) ||
                         (bits == 4 && compression == kRle4) || (bits == 8 && compression == kRle8);
    if (width <= 0 || height == 0 || !decoded) return std::nullopt;
    rle8 = compression == kRle8;
    const U64 after = 14 + static_cast<U64>(size);
    if (bits <= 8) {
      if (colours < 0 || colours > 256) return std::nullopt;
      if (!holds(after + (colours == 0 ? U64{1} << bits : static_cast<U64>(colours)) * 4)) return std::nullopt;
    } else if (bits == 16 && compression == kBitFields) {
      // After the info header, whatever its size.
      const auto m = f.read(after, 12);
      if (m.size() < 12) return std::nullopt;
      const U64 red = le(&m[0], 4), green = le(&m[4], 4), blue = le(&m[8], 4);
      if (!(blue == 0x1F && ((red == 0x7C00 && green == 0x03E0) || (red == 0xF800 && green == 0x07E0))))
        return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // Rows from the bottom up, or from the top down where the height is
  // negative. The pixel reading wants their offset below 2 GiB (an int that
  // is not negative) and a decoded picture (3 bytes a pixel) under 1 GiB.
  if (height == INT32_MIN) return std::nullopt;
  const U64 w = static_cast<U64>(width), hh = static_cast<U64>(height < 0 ? -height : height);
  if (reachesPixels(w, hh) && (offset < 0 || w * hh * 3 >= U64{1} << 30)) return std::nullopt;
  if (rle8 && reachesPixels(w, hh) && !rle8RunsFitRows(f, static_cast<U64>(offset), w, hh)) return std::nullopt;
  return Header{w, hh, 0};
}

// ---------------------------------------------------------------- PNM, PAM

// A number of a PNM header: white space and "#" comments (to the end of a
// line) before it, any count of digits up to the int's limit, and the one
// byte after it, which the decoder takes too, whatever it is.
std::optional<U64> pnmNumber(Cursor& c) {
  int code = c.get();
  while (!digit(code)) {
    if (code == '#') {
      do code = c.get();
      while (code >= 0 && code != '\n' && code != '\r');
      if (code < 0) return std::nullopt;
      code = c.get();
    } else if (space(code)) {
      while (space(code)) code = c.get();
    } else {
      return std::nullopt;
    }
  }
  U64 value = 0;
  do {
    value = value * 10 + static_cast<U64>(code - '0');
    if (value > kInt32Max) return std::nullopt;
    code = c.get();
  } while (digit(code));
  if (code < 0) return std::nullopt;
  return value;
}

// "P1" to "P6": width, height and (but for the bitmaps P1 and P4) the
// largest sample value, 1 to 65535.
std::optional<Header> pnm(FileBytes& f) {
  const int kind = f.byte(1);
  Cursor c(f, 2);
  const auto width = pnmNumber(c);
  if (!width) return std::nullopt;
  const auto height = pnmNumber(c);
  if (!height) return std::nullopt;
  const auto maxValue = kind == '1' || kind == '4' ? std::optional<U64>(1) : pnmNumber(c);
  if (!maxValue || *maxValue == 0 || *maxValue > 65535) return std::nullopt;
  return Header{*width, *height, 0};
}

// One line of a PAM header: a comment, or a field name (of at most 8
// bytes, one OpenCV knows) and its value (to the end of the line, at most
// 255 bytes, white space after it dropped). A value may begin on a later
// line: the white space before it is stepped over, line ends too.
struct PamLine {
  bool comment = false;
  std::string name, value;
};

std::optional<PamLine> pamLine(Cursor& c) {
  const auto lineEnd = [](int code) { return code == '\n' || code == '\r'; };
  PamLine line;
  int code;
  do code = c.get();
  while (space(code));
  if (code < 0) return std::nullopt;
  if (code == '#') {
    do code = c.get();
    while (code >= 0 && !lineEnd(code));
    if (code < 0) return std::nullopt;
    line.comment = true;
    return line;
  }
  for (int n = 0; n < 8 && !space(code); ++n) {
    line.name += static_cast<char>(code);
    if ((code = c.get()) < 0) return std::nullopt;
  }
  if (!space(code)) return std::nullopt;
  line.name = cString(line.name);
  if (!lineEnd(code)) {
    do code = c.get();
    while (space(code));
    for (int n = 0; n < 255 && code >= 0 && !lineEnd(code); ++n) {
      line.value += static_cast<char>(code);
      code = c.get();
    }
    if (!lineEnd(code)) return std::nullopt;
    while (!line.value.empty() && space(static_cast<unsigned char>(line.value.back()))) line.value.pop_back();
    line.value = cString(line.value);
  }
  return line;
}

// A value of a PAM field: digits only, "-" before them allowed, below the
// int's limit; an empty value is 0.
std::optional<std::int64_t> pamNumber(const std::string& s) {
  std::size_t at = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative && (++at == s.size() || !digit(s[at]))) return std::nullopt;
  std::int64_t n = 0;
  for (; at < s.size() && digit(s[at]); ++at)
    if ((n = n * 10 + (s[at] - '0')) >= std::int64_t{kInt32Max}) return std::nullopt;
  if (at < s.size()) return std::nullopt;
  return negative ? -n : n;
}

// "P7" and a line end, then fields up to ENDHDR: WIDTH, HEIGHT, DEPTH and
// MAXVAL once each, TUPLTYPE one of the kinds OpenCV names. Without a kind
// (or with an empty one) OpenCV guesses it from the depth and the largest
// value, and refuses what it cannot guess: 16-bit samples, or 2 and 4
// channels, which is what its own writer leaves unnamed.
std::optional<Header> pam(FileBytes& f) {
  Cursor c(f, 2);
  const int afterMagic = c.get();
  if (afterMagic != '\n' && afterMagic != '\r') return std::nullopt;
  std::optional<std::int64_t> width, height, depth, maxValue;
  std::string kind;
  for (;;) {
    const auto line = pamLine(c);
    if (!line) return std::nullopt;
    if (line->comment) continue;
    if (line->name == "ENDHDR") break;
    if (line->name == "TUPLTYPE") {
      static const char* const kinds[] = {"", "BLACKANDWHITE", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
      if (std::find(std::begin(kinds), std::end(kinds), line->value) == std::end(kinds)) return std::nullopt;
      kind = line->value;
      continue;
    }
    std::optional<std::int64_t>* field = line->name == "WIDTH"    ? &width
                                         : line->name == "HEIGHT" ? &height
                                         : line->name == "DEPTH"  ? &depth
                                         : line->name == "MAXVAL" ? &maxValue
                                                                  : nullptr;
    if (field == nullptr || field->has_value()) return std::nullopt;
    *field = pamNumber(line->value);
    if (!*field || (field == &maxValue && *maxValue > 65535)) return std::nullopt;
  }
  if (!width || !height || !depth || !maxValue) return std::nullopt;
  if (kind.empty() && !((*depth == 1 || *depth == 3) && *maxValue < 256)) return std::nullopt;
  if (*depth < 1 || *depth > 4 || *width <= 0 || *height <= 0) return std::nullopt;
  const U64 w = static_cast<U64>(*width), h = static_cast<U64>(*height);
  // 8-bit colour is read into the picture in one read of an int's count of
  // bytes.
  if (reachesPixels(w, h) && *depth == 3 && *maxValue < 256 && *maxValue != 1 && w * h * 3 > kInt32Max)
    return std::nullopt;
  return Header{w, h, 0};
}

// ---------------------------------------------------------------- PFM

// "PF" (colour) or "Pf" (grey) and a line end, then width, height and the
// scale, each a word up to the white space after it (2048 bytes at most,
// none above 127), read as atoi and atof read them. The scale's sign gives
// the byte order; a scale of 0 (or not a number) is refused after the
// pixels were read.
std::optional<Header> pfm(FileBytes& f) {
  Cursor c(f, 1);
  const int kind = c.get();
  if (c.get() != '\n') return std::nullopt;
  std::string words[3];
  for (std::string& word : words)
    for (int n = 0; n < 2048; ++n) {
      const int code = c.get();
      if (code < 0 || code > 127) return std::nullopt;
      if (space(code)) break;
      word += static_cast<char>(code);
    }
  const std::int32_t width = cInt(words[0]), height = cInt(words[1]);
  const double scale = std::strtod(cString(words[2]).c_str(), nullptr);
  if (width <= 0 || height <= 0) return std::nullopt;
  const U64 w = static_cast<U64>(width), h = static_cast<U64>(height);
  if (reachesPixels(w, h) && !(std::fabs(scale) > 0.0)) return std::nullopt;
  // Read whole as 32-bit floats; three channels are then turned from RGB
  // into a second such picture while the first is held.
  return Header{w, h, w * h * (kind == 'F' ? 24 : 4)};
}

// ---------------------------------------------------------------- Sun raster

// A 32-byte header: width, height, depth (1, 8, 24 or 32), an encoding
// OpenCV reads (old or standard: it takes no run-length or RGB ones), and
// either no colour map or an RGB one of at most 3 entries a value of the
// depth, which it reads before the pixels.
std::optional<Header> sunRaster(FileBytes& f) {
  const auto h = f.read(0, 32);
  if (h.size() < 32) return std::nullopt;
  const std::int32_t width = s32(be(&h[4], 4)), height = s32(be(&h[8], 4)), depth = s32(be(&h[12], 4));
  const std::int32_t encoding = s32(be(&h[20], 4)), mapType = s32(be(&h[24], 4)), mapLength = s32(be(&h[28], 4));
  if (width <= 0 || height <= 0 || !(depth == 1 || depth == 8 || depth == 24 || depth == 32)) return std::nullopt;
  if (encoding != 0 && encoding != 1) return std::nullopt;
  const bool noMap = mapType == 0 && mapLength == 0;
  const bool rgbMap = mapType == 1 && depth <= 8 && mapLength > 0 && mapLength <= 3 << depth;
  if (!noMap && !rgbMap) return std::nullopt;
  if (rgbMap && f.read(32 + static_cast<U64>(mapLength) - 1, 1).size() != 1) return std::nullopt;
  return Header{static_cast<U64>(width), static_cast<U64>(height), 0};
}

// ---------------------------------------------------------------- Radiance

// A line as fgets reads it into OpenCV's 128-byte buffer: at most 127
// bytes, up to and with a line end; empty at the end of the file.
std::string radianceLine(Cursor& c) {
  std::string line;
  while (line.size() < 127) {
    const int code = c.get();
    if (code < 0) break;
    line += static_cast<char>(code);
    if (code == '\n') break;
  }
  return line;
}

// The resolution line as sscanf reads it with "-Y %d +X %d": only that
// order and those signs, white space anywhere between (none needed).
std::optional<std::pair<std::int32_t, std::int32_t>> radianceSize(const std::string& text) {
  const std::string s = cString(text);
  std::size_t at = 0;
  const auto skipSpace = [&] {
    while (at < s.size() && space(static_cast<unsigned char>(s[at]))) ++at;
  };
  const auto literal = [&](const char* word) {
    for (; *word != '\0'; ++word, ++at)
      if (at >= s.size() || s[at] != *word) return false;
    return true;
  };
  const auto number = [&]() -> std::optional<std::int32_t> {
    skipSpace();
    const std::size_t from = at;
    if (at < s.size() && (s[at] == '-' || s[at] == '+')) ++at;
    const std::size_t digits = at;
    while (at < s.size() && digit(s[at])) ++at;
    if (at == digits) return std::nullopt;
    return cInt(s.substr(from, at - from));
  };
  if (!literal("-Y")) return std::nullopt;
  skipSpace();
  const auto height = number();
  if (!height) return std::nullopt;
  skipSpace();
  if (!literal("+X")) return std::nullopt;
  skipSpace();
  const auto width = number();
  if (!width) return std::nullopt;
  return std::pair{*width, *height};
}

// The first line, then lines up to an empty one, one of them exactly
// "FORMAT=32-bit_rle_rgbe" (other lines, GAMMA and EXPOSURE among them, are
// not read), then the resolution line. Lines are cut at 127 bytes as read:
// the rest of a longer line is a line of its own.
std::optional<Header> radiance(FileBytes& f) {
  Cursor c(f, 0);
  radianceLine(c);
  bool rgbe = false;
  for (;;) {
    const std::string line = radianceLine(c);
    if (line.empty()) return std::nullopt;
    if (line[0] == '\n') break;
    rgbe = rgbe || line == "FORMAT=32-bit_rle_rgbe\n";
  }
  if (!rgbe) return std::nullopt;
  const std::string resolution = radianceLine(c);
  if (resolution.empty()) return std::nullopt;
  const auto size = radianceSize(resolution);
  if (!size || size->first <= 0 || size->second <= 0) return std::nullopt;
  const U64 w = static_cast<U64>(size->first), h = static_cast<U64>(size->second);
  // Read whole as 32-bit floats, three a pixel, before they become 8-bit.
  return Header{w, h, w * h * 12};
}

bool bmpSignature(std::string_view s) { return s.substr(0, 2) == "BM"; }
bool hdrSignature(std::string_view s) { return s.starts_with("#?RGBE") || s.starts_with("#?RADIANCE"); }
bool sunRasterSignature(std::string_view s) { return s.substr(0, 4) == "\x59\xA6\x6A\x95"; }
bool pxmSignature(std::string_view s) { return s.size() >= 3 && s[0] == 'P' && s[1] >= '1' && s[1] <= '6' && space(s[2]); }
bool pamSignature(std::string_view s) { return s.size() >= 3 && s[0] == 'P' && s[1] == '7' && space(s[2]); }
bool pfmSignature(std::string_view s) { return s.size() >= 3 && s[0] == 'P' && (s[1] == 'F' || s[1] == 'f') && space(s[2]); }

}  // namespace

const Decoder kBmp{"BMP", bmpSignature, bmp};
const Decoder kHdr{"Radiance", hdrSignature, radiance};
const Decoder kSunRaster{"Sun raster", sunRasterSignature, sunRaster};
const Decoder kPxm{"PNM", pxmSignature, pnm};
const Decoder kPam{"PAM", pamSignature, pam};
const Decoder kPfm{"PFM", pfmSignature, pfm};

}  // namespace PictureHeader::Formats
