// Headers of PNG and JPEG files as libpng and libjpeg read them for OpenCV.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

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
bool pngSignature(std::string_view s) { return s.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8); }
bool jpegSignature(std::string_view s) { return s.substr(0, 3) == "\xFF\xD8\xFF"; }

}  // namespace

const Decoder kPng{"PNG", pngSignature, png};
const Decoder kJpeg{"JPEG", jpegSignature, jpeg};

}  // namespace ExportWork::Headers
