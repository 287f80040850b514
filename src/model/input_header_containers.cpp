// Headers of the formats OpenCV reads through libraries that parse
// containers: TIFF, WebP, JPEG 2000 and OpenEXR.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/input_header_formats.h"

namespace ExportWork::Headers {

namespace {

// A TIFF structure (a TIFF file, or the EXIF block of a JPEG or PNG): the
// values of the first directory's tags, as numbers (the first value of each).
class Tiff {
 public:
  // `at` reads `count` bytes at an offset from the structure's start.
  template <class Read>
  static std::optional<Tiff> parse(Read&& at) {
    const auto head = at(0, 16);
    if (head.size() < 8) return std::nullopt;
    Tiff t;
    if (head[0] == 'I' && head[1] == 'I') {
      t.little = true;
    } else if (!(head[0] == 'M' && head[1] == 'M')) {
      return std::nullopt;
    }
    const U64 magic = t.num(&head[2], 2);
    U64 ifd = 0;
    if (magic == 42) {
      ifd = t.num(&head[4], 4);
    } else if (magic == 43 && head.size() >= 16) {  // BigTIFF
      t.big = true;
      ifd = t.num(&head[8], 8);
    } else {
      return std::nullopt;
    }
    const int countBytes = t.big ? 8 : 2, entryBytes = t.big ? 20 : 12, inlineBytes = t.big ? 8 : 4;
    const auto countField = at(ifd, countBytes);
    if (countField.size() < static_cast<std::size_t>(countBytes)) return std::nullopt;
    const U64 entries = std::min<U64>(t.num(countField.data(), countBytes), 4096);
    const auto table = at(ifd + countBytes, static_cast<std::size_t>(entries * entryBytes));
    for (U64 i = 0; i + 1 <= table.size() / entryBytes; ++i) {
      const std::uint8_t* e = &table[i * entryBytes];
      const U64 tag = t.num(e, 2), type = t.num(e + 2, 2), count = t.num(e + 4, t.big ? 8 : 4);
      const int size = type == 3 ? 2 : (type == 4 ? 4 : (type == 16 ? 8 : (type == 1 ? 1 : 0)));
      if (size == 0 || count == 0) continue;
      const std::uint8_t* value = e + 4 + (t.big ? 8 : 4);
      std::vector<std::uint8_t> outside;
      if (static_cast<U64>(size) * count > static_cast<U64>(inlineBytes)) {
        outside = at(t.num(value, inlineBytes), static_cast<std::size_t>(size));
        if (outside.size() < static_cast<std::size_t>(size)) continue;
        value = outside.data();
      }
      t.tags.push_back({static_cast<int>(tag), t.num(value, size)});
    }
    return t;
  }

  std::optional<U64> tag(int id) const {
    for (const auto& [t, v] : tags)
      if (t == id) return v;
    return std::nullopt;
  }
  // Orientations 5 to 8 turn the picture a quarter: OpenCV then transposes
  // it into a second picture.
  bool turns() const {
    const U64 o = tag(0x0112).value_or(1);
    return o >= 5 && o <= 8;
  }

 private:
  U64 num(const std::uint8_t* p, int n) const { return little ? le(p, n) : be(p, n); }
  bool little = false, big = false;
  std::vector<std::pair<int, U64>> tags;
};


std::optional<Header> tiff(FileBytes& f) {
  const auto t = Tiff::parse([&](U64 offset, std::size_t count) { return f.read(offset, count); });
  if (!t) return std::nullopt;
  const auto w = t->tag(256), h = t->tag(257);
  if (!w || !h) return std::nullopt;
  // libtiff holds samples a pixel and bits a sample in 16 bits and refuses a
  // directory with larger ones. Within them the work below stays far from
  // overflowing for any picture OpenCV reads.
  const U64 samplesTag = t->tag(277).value_or(1), bitsTag = t->tag(258).value_or(8);
  if (samplesTag > 0xFFFF || bitsTag > 0xFFFF) return std::nullopt;
  // OpenCV reads a tile or strip at a time into a buffer of its own (four
  // channels where it lets the library convert), and the library reads it
  // into one more.
  const U64 samples = std::max<U64>(samplesTag, 4);
  const U64 sampleBytes = std::max<U64>((bitsTag + 7) / 8, 1);
  U64 tileW = *w, tileH = std::min<U64>(t->tag(278).value_or(*h), *h);
  if (const auto tw = t->tag(322), th = t->tag(323); tw && th) {
    tileW = std::min<U64>(*tw, *w);
    tileH = std::min<U64>(*th, *h);
  }
  return Header{*w, *h, 2 * tileW * tileH * samples * sampleBytes};
}

std::optional<Header> webp(FileBytes& f) {
  const auto h = f.read(0, 30);
  if (h.size() < 30 || std::memcmp(h.data(), "RIFF", 4) != 0 || std::memcmp(&h[8], "WEBP", 4) != 0)
    return std::nullopt;
  Header out;
  if (std::memcmp(&h[12], "VP8 ", 4) == 0) {
    if (h[23] != 0x9D || h[24] != 0x01 || h[25] != 0x2A) return std::nullopt;
    out = Header{le(&h[26], 2) & 0x3FFF, le(&h[28], 2) & 0x3FFF, 0};
  } else if (std::memcmp(&h[12], "VP8L", 4) == 0) {
    if (h[20] != 0x2F) return std::nullopt;
    const U64 bits = le(&h[21], 4);
    out = Header{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, 0};
  } else if (std::memcmp(&h[12], "VP8X", 4) == 0) {
    out = Header{le(&h[24], 3) + 1, le(&h[27], 3) + 1, 0};
  } else {
    return std::nullopt;
  }
  // A picture with transparency is decoded with four channels first; a
  // lossless one into a whole picture of the library's own.
  out.workBytes = out.width * out.height * 8;
  return out;
}

std::optional<Header> jpeg2000(FileBytes& f) {
  const auto h = f.read(0, 12);
  // The decoder keeps every component as 32-bit numbers, in the picture it
  // makes and in the tile it decodes.
  const auto made = [](U64 w, U64 hh, U64 components) {
    return Header{w, hh, w * hh * std::max<U64>(components, 3) * 8};
  };
  if (h.size() >= 4 && h[0] == 0xFF && h[1] == 0x4F && h[2] == 0xFF && h[3] == 0x51) {
    const auto s = f.read(4, 40);
    if (s.size() < 40) return std::nullopt;
    const U64 xs = be(&s[4], 4), ys = be(&s[8], 4), xo = be(&s[12], 4), yo = be(&s[16], 4);
    if (xs <= xo || ys <= yo) return std::nullopt;
    return made(xs - xo, ys - yo, be(&s[36], 2));
  }
  static const std::uint8_t sig[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (h.size() < 12 || std::memcmp(h.data(), sig, 12) != 0) return std::nullopt;
  // Boxes at the top, then inside "jp2h": "ihdr" holds height, width, components.
  U64 at = 12, end = UINT64_MAX;
  for (int boxes = 0; boxes < 4096 && at < end; ++boxes) {
    const auto b = f.read(at, 16);
    if (b.size() < 8) return std::nullopt;
    U64 length = be(b.data(), 4), header = 8;
    if (length == 1) {
      if (b.size() < 16) return std::nullopt;
      length = be(&b[8], 8);
      header = 16;
    }
    if (std::memcmp(&b[4], "jp2h", 4) == 0) {
      end = length == 0 ? UINT64_MAX : at + length;
      at += header;
      continue;
    }
    if (std::memcmp(&b[4], "ihdr", 4) == 0) {
      const auto i = f.read(at + header, 10);
      if (i.size() < 10) return std::nullopt;
      return made(be(&i[4], 4), be(&i[0], 4), be(&i[8], 2));
    }
    if (length < header) return std::nullopt;
    at += length;
  }
  return std::nullopt;
}

// Float pictures (OpenEXR, Radiance) are read whole as 32-bit floats before
// they become 8-bit colour.
Header floatPicture(U64 w, U64 h) { return Header{w, h, w * h * 16}; }

std::optional<Header> openExr(FileBytes& f) {
  const auto h = f.read(0, 65536);
  if (h.size() < 8 || be(h.data(), 4) != 0x762F3101) return std::nullopt;
  // Attributes: name, type, size, value; an empty name ends the header.
  std::size_t at = 8;
  const auto text = [&](std::string& out) {
    const auto zero = std::find(h.begin() + static_cast<std::ptrdiff_t>(at), h.end(), 0);
    if (zero == h.end()) return false;
    out.assign(h.begin() + static_cast<std::ptrdiff_t>(at), zero);
    at = static_cast<std::size_t>(zero - h.begin()) + 1;
    return true;
  };
  for (int attributes = 0; attributes < 1024; ++attributes) {
    std::string name, type;
    if (!text(name) || name.empty() || !text(type) || at + 4 > h.size()) return std::nullopt;
    const U64 size = le(&h[at], 4);
    at += 4;
    if (at + size > h.size()) return std::nullopt;
    if (name == "dataWindow" && type == "box2i" && size == 16) {
      const auto x0 = static_cast<std::int32_t>(le(&h[at], 4)), y0 = static_cast<std::int32_t>(le(&h[at + 4], 4));
      const auto x1 = static_cast<std::int32_t>(le(&h[at + 8], 4)), y1 = static_cast<std::int32_t>(le(&h[at + 12], 4));
      if (x1 < x0 || y1 < y0) return std::nullopt;
      return floatPicture(static_cast<U64>(std::int64_t{x1} - x0 + 1), static_cast<U64>(std::int64_t{y1} - y0 + 1));
    }
    at += static_cast<std::size_t>(size);
  }
  return std::nullopt;
}
bool tiffSignature(std::string_view s) {
  const std::string_view h = s.substr(0, 4);
  return h == std::string_view("II*\0", 4) || h == std::string_view("MM\0*", 4) || h == std::string_view("II+\0", 4) ||
         h == std::string_view("MM\0+", 4);
}
bool webpSignature(std::string_view s) { return s.size() >= 32 && s.substr(0, 4) == "RIFF" && s.substr(8, 4) == "WEBP"; }
bool jp2Signature(std::string_view s) { return s.substr(0, 12) == std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12); }
bool j2kSignature(std::string_view s) { return s.substr(0, 4) == "\xFF\x4F\xFF\x51"; }
bool exrSignature(std::string_view s) { return s.substr(0, 4) == "\x76\x2F\x31\x01"; }

}  // namespace

const Decoder kTiff{"TIFF", tiffSignature, tiff};
const Decoder kWebp{"WebP", webpSignature, webp};
const Decoder kJp2{"JPEG 2000", jp2Signature, jpeg2000};
const Decoder kJ2k{"JPEG 2000 codestream", j2kSignature, jpeg2000};
const Decoder kExr{"OpenEXR", exrSignature, openExr};

}  // namespace ExportWork::Headers
