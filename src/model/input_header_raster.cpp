// Headers of the formats OpenCV reads with decoders of its own: bitmaps,
// the PNM family, PFM, Sun raster and Radiance.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/input_header_formats.h"

namespace ExportWork::Headers {

namespace {

// The header as OpenCV reads it: the kinds of pixels it decodes, and the
// palette (or the masks of 16-bit pixels, 5-5-5 or 5-6-5) that it reads
// before it takes the picture.
std::optional<Header> bmp(FileBytes& f) {
  const auto h = f.read(0, 50);
  if (h.size() < 26 || h[0] != 'B' || h[1] != 'M') return std::nullopt;
  const U64 size = le(&h[14], 4);
  const auto oneOf = [](U64 v, std::initializer_list<U64> values) {
    return std::find(values.begin(), values.end(), v) != values.end();
  };
  if (size == 12) {
    const U64 bits = le(&h[24], 2);
    if (!oneOf(bits, {1, 4, 8, 24, 32})) return std::nullopt;
    if (bits <= 8 && f.read(26 + (U64{3} << bits) - 1, 1).empty()) return std::nullopt;
    return Header{le(&h[18], 2), le(&h[20], 2), 0};
  }
  if (size < 36 || size > INT32_MAX || h.size() < 50) return std::nullopt;
  const auto w = static_cast<std::int32_t>(le(&h[18], 4)), hh = static_cast<std::int32_t>(le(&h[22], 4));
  if (w <= 0 || hh == 0 || hh == INT32_MIN) return std::nullopt;
  const U64 bits = le(&h[28], 2), compression = le(&h[30], 4), colours = le(&h[46], 4);
  enum : U64 { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };
  const bool decoded = (oneOf(bits, {1, 4, 8, 24, 32}) && compression == kRgb) ||
                       (oneOf(bits, {16, 32}) && oneOf(compression, {kRgb, kBitFields})) ||
                       (bits == 4 && compression == kRle4) || (bits == 8 && compression == kRle8);
  if (!decoded) return std::nullopt;
  if (bits <= 8) {
    if (colours > 256) return std::nullopt;
    const U64 palette = (colours == 0 ? U64{1} << bits : colours) * 4;
    if (f.read(14 + size + palette - 1, 1).empty()) return std::nullopt;
  } else if (bits == 16 && compression == kBitFields) {
    const auto m = f.read(14 + size, 12);
    if (m.size() < 12) return std::nullopt;
    const U64 red = le(&m[0], 4), green = le(&m[4], 4), blue = le(&m[8], 4);
    if (!(blue == 0x1F && ((red == 0x7C00 && green == 0x03E0) || (red == 0xF800 && green == 0x07E0))))
      return std::nullopt;
  }
  return Header{static_cast<U64>(w), static_cast<U64>(hh < 0 ? -static_cast<std::int64_t>(hh) : hh), 0};
}

// Numbers of a text header: whitespace between them, "#" comments to the end
// of a line.
class Tokens {
 public:
  Tokens(std::vector<std::uint8_t> bytes, std::size_t from) : b(std::move(bytes)), i(from) {}
  std::optional<std::string> next() {
    for (;;) {
      while (i < b.size() && std::isspace(b[i])) ++i;
      if (i < b.size() && b[i] == '#') {
        while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
        continue;
      }
      break;
    }
    std::string t;
    while (i < b.size() && !std::isspace(b[i]) && b[i] != '#') t += static_cast<char>(b[i++]);
    if (t.empty() || i >= b.size()) return std::nullopt;
    return t;
  }
  std::optional<U64> number() {
    const auto t = next();
    if (!t || t->size() > 10 || !std::all_of(t->begin(), t->end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stoull(*t);
  }

 private:
  std::vector<std::uint8_t> b;
  std::size_t i;
};

std::optional<Header> pnm(FileBytes& f) {
  auto h = f.read(0, 4096);
  if (h.size() < 3 || h[0] != 'P') return std::nullopt;
  if (h[1] == '7') {  // PAM: "WIDTH n" and "HEIGHT n" lines up to ENDHDR
    Tokens t(std::move(h), 2);
    std::optional<U64> w, hh;
    for (int words = 0; words < 64; ++words) {
      const auto word = t.next();
      if (!word || *word == "ENDHDR") break;
      if (*word == "WIDTH") w = t.number();
      if (*word == "HEIGHT") hh = t.number();
    }
    if (!w || !hh) return std::nullopt;
    return Header{*w, *hh, 0};
  }
  if (h[1] < '1' || h[1] > '6' || !std::isspace(h[2])) return std::nullopt;
  Tokens t(std::move(h), 2);
  const auto w = t.number(), hh = t.number();
  if (!w || !hh) return std::nullopt;
  return Header{*w, *hh, 0};
}

std::optional<Header> sunRaster(FileBytes& f) {
  const auto h = f.read(0, 12);
  if (h.size() < 12 || be(h.data(), 4) != 0x59A66A95) return std::nullopt;
  return Header{be(&h[4], 4), be(&h[8], 4), 0};
}

// Float pictures (OpenEXR, Radiance) are read whole as 32-bit floats before
// they become 8-bit colour.
Header floatPicture(U64 w, U64 h) { return Header{w, h, w * h * 16}; }

std::optional<Header> radiance(FileBytes& f) {
  const auto h = f.read(0, 65536);
  if (h.size() < 2 || h[0] != '#' || h[1] != '?') return std::nullopt;
  // Header lines up to an empty one, then "-Y height +X width". OpenCV reads
  // only pixels of this format.
  std::size_t at = 0;
  bool blank = false, rgbe = false;
  while (at < h.size() && !blank) {
    const auto line = h.begin() + static_cast<std::ptrdiff_t>(at);
    const auto eol = std::find(line, h.end(), '\n');
    if (eol == h.end()) return std::nullopt;
    blank = eol == line;
    rgbe = rgbe || std::string(line, eol) == "FORMAT=32-bit_rle_rgbe";
    at = static_cast<std::size_t>(eol - h.begin()) + 1;
  }
  if (!rgbe) return std::nullopt;
  Tokens t(std::vector<std::uint8_t>(h.begin() + static_cast<std::ptrdiff_t>(at), h.end()), 0);
  if (t.next() != "-Y") return std::nullopt;
  const auto hh = t.number();
  if (t.next() != "+X") return std::nullopt;
  const auto w = t.number();
  if (!w || !hh) return std::nullopt;
  return floatPicture(*w, *hh);
}

std::optional<Header> pfm(FileBytes& f) {
  auto h = f.read(0, 256);
  if (h.size() < 3 || h[0] != 'P' || (h[1] != 'F' && h[1] != 'f') || !std::isspace(h[2])) return std::nullopt;
  Tokens t(std::move(h), 2);
  const auto w = t.number(), hh = t.number();
  if (!w || !hh) return std::nullopt;
  // Read as 32-bit floats of three channels, then scaled into a second such
  // picture while the first is still held.
  return Header{*w, *hh, *w * *hh * 24};
}
bool bmpSignature(std::string_view s) { return s.substr(0, 2) == "BM"; }
bool hdrSignature(std::string_view s) { return s.starts_with("#?RGBE") || s.starts_with("#?RADIANCE"); }
bool sunRasterSignature(std::string_view s) { return s.substr(0, 4) == "\x59\xA6\x6A\x95"; }
// The C locale's white space, as OpenCV's isspace sees it.
bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool pxmSignature(std::string_view s) { return s.size() >= 3 && s[0] == 'P' && s[1] >= '1' && s[1] <= '6' && space(s[2]); }
bool pamSignature(std::string_view s) { return s.size() >= 3 && s[0] == 'P' && s[1] == '7' && space(s[2]); }
bool pfmSignature(std::string_view s) { return s.size() >= 3 && s[0] == 'P' && (s[1] == 'F' || s[1] == 'f') && space(s[2]); }

}  // namespace

const Decoder kBmp{"BMP", bmpSignature, bmp};
const Decoder kHdr{"Radiance", hdrSignature, radiance};
const Decoder kSunRaster{"Sun raster", sunRasterSignature, sunRaster};
const Decoder kPxm{"PNM", pxmSignature, pnm};
const Decoder kPam{"PAM", pamSignature, pnm};
const Decoder kPfm{"PFM", pfmSignature, pfm};

}  // namespace ExportWork::Headers
