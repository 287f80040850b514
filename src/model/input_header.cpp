#include "model/input_header.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace ExportWork {

namespace {

namespace fs = std::filesystem;
using U64 = std::uint64_t;

// The largest picture OpenCV decodes (its default limits).
constexpr U64 kMaxPixels = U64{1} << 30;
constexpr int kMaxSide = 1 << 20;

// What one file's header may take: a header that needs more is given up on,
// so that neither a huge file nor a hostile one is read through.
constexpr U64 kMaxReadBytes = U64{1} << 20;
constexpr int kMaxReads = 1024;
// The file's start, read at once: the readers that do not know the format
// look no further, and most headers lie within it.
constexpr std::size_t kHeadBytes = 1 << 16;

// Random access to the file's bytes; a read past the end, or past the bounds
// above, gives fewer bytes.
class FileBytes {
 public:
  explicit FileBytes(const fs::path& path) {
    // Unbuffered: a small read anywhere in the file costs its own bytes.
    in.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(path, std::ios::binary);
    if (in.is_open()) head = fromFile(0, kHeadBytes);
  }
  bool ok() const { return static_cast<bool>(in.is_open()); }
  std::vector<std::uint8_t> read(U64 offset, std::size_t count) {
    const bool endsInHead = head.size() < kHeadBytes;
    if (offset < head.size() && (endsInHead || count <= head.size() - offset)) {
      const auto first = head.begin() + static_cast<std::ptrdiff_t>(offset);
      return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(std::min<U64>(count, head.end() - first)));
    }
    if (endsInHead) return {};
    return fromFile(offset, count);
  }

 private:
  std::vector<std::uint8_t> fromFile(U64 offset, std::size_t count) {
    if (reads == kMaxReads || count > kMaxReadBytes - readBytes) return {};
    ++reads;
    readBytes += count;
    std::vector<std::uint8_t> out(count);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) return {};
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
  }

  std::ifstream in;
  int reads = 0;
  U64 readBytes = 0;
  std::vector<std::uint8_t> head;
};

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

struct Header {
  U64 width = 0, height = 0;
  U64 workBytes = 0;
};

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

// An EXIF block held in memory; "Exif\0\0" already taken off.
bool exifTurns(const std::vector<std::uint8_t>& block) {
  const auto tiff = Tiff::parse([&](U64 offset, std::size_t count) {
    if (offset >= block.size()) return std::vector<std::uint8_t>();
    const auto first = block.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(std::min<U64>(count, block.end() - first)));
  });
  return tiff && tiff->turns();
}

constexpr std::size_t kMaxExif = 1 << 16;

bool isChunkName(const std::uint8_t* p) {
  return std::all_of(p, p + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

std::optional<Header> png(FileBytes& f) {
  const auto h = f.read(0, 33);
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (h.size() < 33 || std::memcmp(h.data(), sig, 8) != 0 || be(&h[8], 4) != 13 ||
      std::memcmp(&h[12], "IHDR", 4) != 0)
    return std::nullopt;
  // libpng refuses a header whose check sum is wrong.
  if (crc32(0, &h[12], 17) != be(&h[29], 4)) return std::nullopt;
  Header out{be(&h[16], 4), be(&h[20], 4), 0};
  // The chunks before the pixels, each stepped over by its length: an
  // orientation there turns the picture. libpng reads them all before it
  // takes the picture, so chunks that end or break before the pixels are no
  // picture.
  bool exif = false;
  U64 at = 33;
  for (int chunks = 0; chunks < 4096; ++chunks) {
    const auto c = f.read(at, 8);
    if (c.size() < 8) return std::nullopt;
    const U64 length = be(c.data(), 4);
    if (length > 0x7FFFFFFF || !isChunkName(&c[4]) || std::memcmp(&c[4], "IEND", 4) == 0) return std::nullopt;
    if (std::memcmp(&c[4], "IDAT", 4) == 0) return out;
    if (std::memcmp(&c[4], "eXIf", 4) == 0 && length <= kMaxExif && !exif) {
      exif = true;
      if (exifTurns(f.read(at + 8, static_cast<std::size_t>(length)))) out.workBytes = out.width * out.height * 3;
    }
    at += 12 + length;
  }
  return std::nullopt;
}

std::optional<Header> jpeg(FileBytes& f) {
  auto h = f.read(0, 2);
  if (h.size() < 2 || h[0] != 0xFF || h[1] != 0xD8) return std::nullopt;
  std::optional<Header> out;
  bool turns = false, progressive = false;
  int components = 0;
  U64 blocks = 0;  // 8 x 8 blocks of all components, rounded up to whole MCUs
  U64 at = 2;
  for (int segments = 0; segments < 65536; ++segments) {
    auto m = f.read(at, 4);
    if (!m.empty() && m[0] != 0xFF) {
      // libjpeg steps over stray bytes before a marker (with a warning).
      const auto run = f.read(at, 4096);
      const auto ff = std::find(run.begin(), run.end(), 0xFF);
      if (ff == run.end()) return std::nullopt;
      at += static_cast<U64>(ff - run.begin());
      continue;
    }
    if (m.size() < 2) return std::nullopt;
    if (m[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const int marker = m[1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (m.size() < 4) return std::nullopt;
    const U64 length = be(&m[2], 2);
    if (length < 2) return std::nullopt;
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof && !out) {
      const auto s = f.read(at + 4, static_cast<std::size_t>(length - 2));
      if (s.size() < 6) return std::nullopt;
      out = Header{be(&s[3], 2), be(&s[1], 2), 0};
      components = s[5];
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      int hMax = 1, vMax = 1;
      for (int c = 0; c < components && 6 + 3 * c + 2 < static_cast<int>(s.size()); ++c) {
        hMax = std::max(hMax, s[7 + 3 * c] >> 4);
        vMax = std::max(vMax, s[7 + 3 * c] & 15);
      }
      for (int c = 0; c < components && 6 + 3 * c + 2 < static_cast<int>(s.size()); ++c) {
        const U64 hs = std::max(s[7 + 3 * c] >> 4, 1), vs = std::max(s[7 + 3 * c] & 15, 1);
        const U64 w = (out->width * hs + hMax - 1) / hMax, hh = (out->height * vs + vMax - 1) / vMax;
        blocks += ((w + 7) / 8 + hs) * ((hh + 7) / 8 + vs);
      }
    } else if (marker == 0xE1 && !turns) {
      const auto a = f.read(at + 4, static_cast<std::size_t>(std::min<U64>(length - 2, kMaxExif)));
      if (a.size() > 6 && std::memcmp(a.data(), "Exif\0\0", 6) == 0)
        turns = exifTurns(std::vector<std::uint8_t>(a.begin() + 6, a.end()));
    } else if (marker == 0xDA) {
      // The first scan: one with fewer components than the picture, or a
      // progressive picture, keeps every coefficient until the last scan.
      if (!out) return std::nullopt;
      const auto s = f.read(at + 4, 1);
      const bool multiScan = progressive || (s.size() == 1 && s[0] < components);
      if (multiScan) out->workBytes += blocks * 64 * 2;
      if (turns) out->workBytes += out->width * out->height * 3;
      return out;
    } else if (marker == 0xD9) {
      return std::nullopt;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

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

}  // namespace

std::uint64_t InputSize::pictureBytes() const {
  return decodable ? static_cast<U64>(width) * static_cast<U64>(height) * 3 : 0;
}

std::uint64_t InputSize::decodeBytes() const { return fileBytes + pictureBytes() + (decodable ? workBytes : 0); }

InputSize readInputSize(const std::filesystem::path& path) {
  InputSize size;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return size;
  size.fileBytes = fs::file_size(path, ec);
  if (ec) return size;
  FileBytes f(path);
  if (!f.ok()) return size;
  std::optional<Header> h;
  for (auto reader : {png, jpeg, bmp, pnm, sunRaster, tiff, webp, jpeg2000, openExr, radiance, pfm}) {
    h = reader(f);
    if (h) break;
  }
  if (!h || h->width == 0 || h->height == 0) return size;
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

}  // namespace ExportWork
