// Headers of PNG and JPEG files as libpng and libjpeg read them for OpenCV:
// every check those libraries make before the first pixel is decoded, and
// the EXIF orientation OpenCV applies afterwards.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "model/input_header_formats.h"

namespace PictureHeader::Formats {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Whether OpenCV turns the picture a quarter; "maybe" where the plan could
// not look far enough to know, and counts the turn anyway.
enum class Turn { no, yes, maybe };

// A read for the plan alone, after the verdict is settled: given up before
// the bounds would refuse it, so that it never spends the verdict.
std::optional<Bytes> planRead(FileBytes& f, U64 offset, std::size_t count) {
  if (f.readsLeft() < 1 || count > f.bytesLeft()) return std::nullopt;
  return f.read(offset, count);
}

// ------------------------------------------------------------------- EXIF

// Bytes of a block: exactly `count` of them at `offset` (within the block),
// or nullopt where the plan may not read them.
using Fetch = std::function<std::optional<Bytes>(U64 offset, std::size_t count)>;

// An EXIF block as OpenCV's own reader takes it: the first directory's
// entries in order, each tag it knows read as it reads it (its offsets
// unchecked until used), the first value outside the block ending the
// reading with what was read so far kept. The first orientation entry holds.
class ExifOrientation {
 public:
  ExifOrientation(U64 size, const Fetch& fetch) : size(size), fetch(fetch) {}

  Turn turn() {
    std::uint8_t head[2] = {};
    if (size >= 2 && !get(0, 2, head)) return done();
    // Two equal letters name the byte order; anything else reads big-endian.
    little = head[0] == 'I' && head[1] == 'I';
    const auto mark = u16(2);
    if (!mark || *mark != 0x2A) return done();
    const auto first = u32(4);
    if (!first) return done();
    std::uint32_t at = static_cast<std::uint32_t>(*first);
    const auto entries = u16(at);
    if (!entries) return done();
    at += 2;
    for (U64 e = 0; e < *entries; ++e, at += 12) {
      const auto tag = u16(at);
      if (!tag || !entry(*tag, at)) return done();
    }
    return done();
  }

 private:
  Turn done() const {
    if (unknown) return Turn::maybe;
    return orientation && *orientation >= 5 && *orientation <= 8 ? Turn::yes : Turn::no;
  }

  bool inside(U64 offset, U64 count) const { return offset <= size && count <= size - offset; }

  bool get(U64 offset, std::size_t count, std::uint8_t* out) {
    if (!inside(offset, count)) return false;
    if (offset < windowAt || offset - windowAt + count > window.size()) {
      // A directory is read in one piece, not entry by entry.
      const std::size_t want = static_cast<std::size_t>(std::min<U64>(std::max<U64>(count, 4096), size - offset));
      auto bytes = fetch(offset, want);
      if (!bytes || bytes->size() < count) {
        unknown = true;
        return false;
      }
      window = std::move(*bytes);
      windowAt = offset;
    }
    std::memcpy(out, &window[offset - windowAt], count);
    return true;
  }
  std::optional<U64> u16(U64 offset) {
    std::uint8_t b[2];
    if (!get(offset, 2, b)) return std::nullopt;
    return little ? le(b, 2) : be(b, 2);
  }
  std::optional<U64> u32(U64 offset) {
    std::uint8_t b[4];
    if (!get(offset, 4, b)) return std::nullopt;
    return little ? le(b, 4) : be(b, 4);
  }

  // Rationals at an offset the entry holds: only whether they lie inside
  // the block matters. Their offsets count in 32 bits, as OpenCV's do.
  bool rationals(std::uint32_t at, int count) {
    const auto first = u32(U64{at} + 8);
    if (!first) return false;
    std::uint32_t offset = static_cast<std::uint32_t>(*first);
    for (int i = 0; i < count; ++i, offset += 8)
      if (!inside(offset, 8)) return false;
    return true;
  }
  // A text: its length, and its offset where it does not fit the entry
  // (where it does, OpenCV looks at the block's offset 8, not the entry's).
  bool text(std::uint32_t at) {
    const auto length = u32(U64{at} + 4);
    if (!length) return false;
    U64 offset = 8;
    if (*length > 4) {
      const auto far = u32(U64{at} + 8);
      if (!far) return false;
      offset = *far;
    }
    return inside(offset, *length);
  }

  bool entry(U64 tag, std::uint32_t at) {
    switch (tag) {
      case 0x010E:  // description
      case 0x010F:  // make
      case 0x0110:  // model
      case 0x0131:  // software
      case 0x0132:  // date and time
      case 0x8298:  // copyright
        return text(at);
      case 0x0112: {
        const auto value = u16(U64{at} + 8);
        if (value && !orientation) orientation = value;
        return value.has_value();
      }
      case 0x011A:  // resolutions
      case 0x011B:
        return rationals(at, 1);
      case 0x013E:  // white point
        return rationals(at, 2);
      case 0x013F:  // primary chromaticities
      case 0x0214:  // reference black and white
        return rationals(at, 6);
      case 0x0211:  // YCbCr coefficients
        return rationals(at, 3);
      case 0x0128:  // resolution unit
      case 0x0213:  // YCbCr positioning
        return u16(U64{at} + 8).has_value();
      default:
        return true;
    }
  }

  const U64 size;
  const Fetch& fetch;
  bool little = false;
  bool unknown = false;
  std::optional<U64> orientation;
  U64 windowAt = 0;
  Bytes window;
};

Turn exifTurn(U64 size, const Fetch& fetch) { return ExifOrientation(size, fetch).turn(); }

// A block held whole in memory.
Turn exifTurn(const std::uint8_t* data, U64 size) {
  return exifTurn(size, [&](U64 offset, std::size_t count) {
    return std::optional<Bytes>(Bytes(data + offset, data + offset + count));
  });
}

// The decoded size and the work of a turn: a quarter turn transposes the
// picture into a second one, once the decoder has freed its own buffers.
// Where it is not known whether the picture turns, the second picture is
// planned and the size left as stored.
void applyTurn(Header& h, Turn turn) {
  if (turn == Turn::no) return;
  h.workBytes = std::max(h.workBytes, h.width * h.height * 3);
  if (turn == Turn::yes) std::swap(h.width, h.height);
}

// -------------------------------------------------------------------- PNG

bool named(const std::uint8_t* name, const char* text) { return std::memcmp(name, text, 4) == 0; }

bool isChunkName(const std::uint8_t* p) {
  return std::all_of(p, p + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The chunks libpng reads with a handler of its own before the pixels: each
// needs the header chunk before it. Any other chunk whose name starts with a
// capital is critical and unknown, which libpng refuses.
bool isKnownAncillary(const std::uint8_t* name) {
  static constexpr std::array<const char*, 18> known = {"bKGD", "cHRM", "eXIf", "gAMA", "hIST", "oFFs",
                                                        "pCAL", "sCAL", "pHYs", "sBIT", "sRGB", "iCCP",
                                                        "sPLT", "tEXt", "tIME", "tRNS", "zTXt", "iTXt"};
  return std::any_of(known.begin(), known.end(), [&](const char* k) { return named(name, k); });
}

constexpr U64 kMaxChunkLength = 0x7FFFFFFF;
// libpng's default limits on a picture's sides (png_set_user_limits).
constexpr U64 kPngMaxSide = 1000000;

// png_check_IHDR: what libpng refuses in the header chunk.
bool soundPngHeader(U64 width, U64 height, int depth, int colour, int compression, int filter, int interlace) {
  if (width == 0 || height == 0 || width > kPngMaxSide || height > kPngMaxSide) return false;
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
  if (colour != 0 && colour != 2 && colour != 3 && colour != 4 && colour != 6) return false;
  if (colour == 3 && depth > 8) return false;
  if ((colour == 2 || colour == 4 || colour == 6) && depth < 8) return false;
  return compression == 0 && filter == 0 && interlace < 2;
}

// Whether a chunk's check sum matches its name and data: nullopt where the
// data could not be read (past the end, or, for the plan, past the bounds).
std::optional<bool> chunkSound(FileBytes& f, U64 at, U64 length, bool forPlan) {
  uLong crc = crc32(0, nullptr, 0);
  const U64 end = at + 8 + length;
  for (U64 pos = at + 4; pos < end;) {
    const std::size_t count = static_cast<std::size_t>(std::min<U64>(end - pos, 1 << 16));
    const auto bytes = forPlan ? planRead(f, pos, count) : std::optional<Bytes>(f.read(pos, count));
    if (!bytes || bytes->size() < count) return std::nullopt;
    crc = crc32(crc, bytes->data(), static_cast<uInt>(count));
    pos += count;
  }
  const auto stored = forPlan ? planRead(f, end, 4) : std::optional<Bytes>(f.read(end, 4));
  if (!stored || stored->size() < 4) return std::nullopt;
  return crc == be(stored->data(), 4);
}

// An eXIf chunk as libpng keeps it (at least two bytes, a byte order of two
// equal letters I or M, a sound check sum), and the turn it holds; nullopt
// where libpng drops it.
std::optional<Turn> pngExif(FileBytes& f, U64 at, U64 length) {
  if (length < 2) return std::nullopt;
  const auto order = planRead(f, at + 8, 2);
  if (!order || order->size() < 2) return Turn::maybe;
  if ((*order)[0] != (*order)[1] || ((*order)[0] != 'I' && (*order)[0] != 'M')) return std::nullopt;
  const auto sound = chunkSound(f, at, length, true);
  if (!sound) return Turn::maybe;
  if (!*sound) return std::nullopt;
  return exifTurn(length, [&](U64 offset, std::size_t count) -> std::optional<Bytes> {
    auto bytes = planRead(f, at + 8 + offset, count);
    if (!bytes || bytes->size() < count) return std::nullopt;
    return bytes;
  });
}

// The chunks after the pixels, read from the file's tail where the file is
// too large to step through: the last chunk is IEND, and a chain of sound
// chunks from an IDAT ends exactly there.
Turn pngExifInTail(FileBytes& f, U64 pixelsAt) {
  const U64 size = f.size();
  const std::size_t tailBytes = static_cast<std::size_t>(std::min<U64>({size - pixelsAt, U64{1} << 16, f.bytesLeft()}));
  const auto tail = planRead(f, size - tailBytes, tailBytes);
  if (!tail || tail->size() < tailBytes || tailBytes < 12) return Turn::maybe;
  const Bytes& t = *tail;
  const std::size_t end = t.size() - 12;
  if (be(&t[end], 4) != 0 || !named(&t[end + 4], "IEND")) return Turn::maybe;
  // chains[i]: chunks from offset i follow one another up to IEND.
  std::vector<char> chains(t.size(), 0);
  chains[end] = 1;
  for (std::size_t i = end; i-- > 0;) {
    if (i + 12 > end || !isChunkName(&t[i + 4])) continue;
    const U64 next = i + 12 + be(&t[i], 4);
    chains[i] = next <= end && chains[next];
  }
  const auto sound = [&](std::size_t i) {
    const U64 length = be(&t[i], 4);
    return crc32(0, &t[i + 4], static_cast<uInt>(4 + length)) == be(&t[i + 8 + length], 4);
  };
  int tries = 0;
  for (std::size_t start = 0; start < end && tries < 16; ++start) {
    if (!chains[start] || !named(&t[start + 4], "IDAT")) continue;
    ++tries;
    std::vector<std::size_t> chunks;
    for (std::size_t i = start; i < end; i += 12 + static_cast<std::size_t>(be(&t[i], 4))) chunks.push_back(i);
    if (!std::all_of(chunks.begin(), chunks.end(), sound)) continue;
    // libpng keeps the first eXIf after the pixels that it can read.
    for (const std::size_t i : chunks) {
      const U64 length = be(&t[i], 4);
      if (!named(&t[i + 4], "eXIf") || length < 2) continue;
      const std::uint8_t* data = &t[i + 8];
      if (data[0] != data[1] || (data[0] != 'I' && data[0] != 'M')) continue;
      return exifTurn(data, length);
    }
    return Turn::no;
  }
  return Turn::maybe;
}

// OpenCV reads an eXIf after the pixels too (png_read_end), when none came
// before them. The chunks are stepped through while the bounds leave room
// for one look at the tail (a small read may take a whole block).
Turn pngExifAfterPixels(FileBytes& f, U64 pixelsAt) {
  constexpr U64 kKeep = U64{2} << 16;
  for (U64 at = pixelsAt;;) {
    if (f.readsLeft() < 2 || f.bytesLeft() < kKeep) return pngExifInTail(f, pixelsAt);
    const auto c = planRead(f, at, 8);
    if (!c) return pngExifInTail(f, pixelsAt);
    // A file that breaks here is no picture OpenCV returns: nothing to plan.
    if (c->size() < 8) return Turn::no;
    const U64 length = be(c->data(), 4);
    const std::uint8_t* name = &(*c)[4];
    if (length > kMaxChunkLength || !isChunkName(name) || named(name, "IEND")) return Turn::no;
    if (named(name, "eXIf")) {
      if (const auto turn = pngExif(f, at, length)) return *turn;
    }
    at += 12 + length;
  }
}

std::optional<Header> png(FileBytes& f) {
  bool haveHeader = false, havePalette = false;
  U64 width = 0, height = 0;
  int colour = 0;
  std::vector<std::pair<U64, U64>> exifs;  // before the pixels: offset and length
  // libpng reads every chunk before the first IDAT, the pixels' first.
  U64 at = 8;
  for (;;) {
    const Bytes c = f.read(at, 8);
    if (c.size() < 8) return std::nullopt;
    const U64 length = be(c.data(), 4);
    const std::uint8_t* name = &c[4];
    if (length > kMaxChunkLength || !isChunkName(name)) return std::nullopt;
    if (named(name, "IDAT")) {
      if (!haveHeader || (colour == 3 && !havePalette)) return std::nullopt;
      break;
    }
    if (named(name, "IHDR")) {
      if (haveHeader || length != 13) return std::nullopt;
      const Bytes h = f.read(at + 8, 17);
      if (h.size() < 17 || crc32(crc32(0, name, 4), h.data(), 13) != be(&h[13], 4)) return std::nullopt;
      width = be(&h[0], 4);
      height = be(&h[4], 4);
      colour = h[9];
      if (!soundPngHeader(width, height, h[8], colour, h[10], h[11], h[12])) return std::nullopt;
      haveHeader = true;
    } else if (named(name, "PLTE")) {
      if (!haveHeader || havePalette) return std::nullopt;
      havePalette = true;
      // A critical chunk: its check sum must hold, whatever the picture's
      // kind. An empty palette is refused where the picture has colour.
      if (chunkSound(f, at, length, false) != true) return std::nullopt;
      if (colour == 3 && (length > 3 * 256 || length % 3 != 0)) return std::nullopt;
      if ((colour & 2) != 0 && length == 0) return std::nullopt;
    } else if (isKnownAncillary(name)) {
      if (!haveHeader) return std::nullopt;
      if (named(name, "eXIf")) exifs.emplace_back(at, length);
    } else if ((name[0] & 0x20) == 0) {
      return std::nullopt;  // IEND before the pixels, or an unknown critical chunk
    }
    at += 12 + length;
  }
  // libpng decodes into the picture row by row: a few rows beside it.
  Header out{width, height, 0};
  // The first eXIf libpng keeps decides, before the pixels or else after.
  std::optional<Turn> turn;
  for (const auto& [exifAt, length] : exifs)
    if ((turn = pngExif(f, exifAt, length))) break;
  applyTurn(out, turn ? *turn : pngExifAfterPixels(f, at));
  return out;
}

// ------------------------------------------------------------------- JPEG

// A Huffman table as libjpeg checks it when a scan first uses it: a code
// of every length fits it (no code all ones), and a DC table's symbols are
// bit counts of at most 15.
struct Huffman {
  bool defined = false;
  std::array<std::uint8_t, 17> bits{};
  Bytes values;

  bool sound(bool dc) const {
    int longest = 0;
    for (int l = 1; l <= 16; ++l)
      if (bits[l] != 0) longest = l;
    U64 code = 0;
    for (int l = 1; l <= longest; ++l) {
      code += bits[l];
      if (code >= (U64{1} << l)) return false;
      code <<= 1;
    }
    return !dc || std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v <= 15; });
  }
};

// libjpeg's standard tables (motion JPEG leaves them out): a sequential
// Huffman picture gets them for tables 0 and 1 where the file defines none.
// They are sound; only that they exist matters here.
void standardTables(std::array<Huffman, 4>& dc, std::array<Huffman, 4>& ac) {
  for (int i = 0; i < 2; ++i) {
    dc[i].defined = true;
    ac[i].defined = true;
  }
}

struct Component {
  int id = 0, h = 0, v = 0, quant = 0;
  int dcTable = 0, acTable = 0;
};

// libjpeg's limits as built: 8-bit samples, sides of 65500, 10 components of
// sampling factors 1 to 4, 10 blocks in an MCU, 4 Huffman and quantisation
// tables, 16 arithmetic coding conditions of each kind.
constexpr U64 kJpegMaxSide = 65500;
constexpr int kMaxComponents = 10, kMaxSampling = 4, kMaxBlocksInMcu = 10, kTables = 4, kArithmeticTables = 16;

// A progressive scan's spectral selection and successive approximation.
bool soundProgression(int ss, int se, int ah, int al, int components) {
  if (ss == 0 ? se != 0 : (ss > se || se > 63 || components != 1)) return false;
  if (ah != 0 && al != ah - 1) return false;
  return al <= 13;
}

std::optional<Header> jpeg(FileBytes& f) {
  auto h = f.read(0, 2);
  if (h.size() < 2 || h[0] != 0xFF || h[1] != 0xD8) return std::nullopt;
  bool frame = false, progressive = false, arithmetic = false;
  int precision = 0;
  U64 width = 0, height = 0;
  std::vector<Component> components;
  std::array<bool, kTables> quant{};
  std::array<Huffman, kTables> dc, ac;
  std::optional<std::pair<U64, U64>> app1;  // the first saved APP1: data offset and length
  U64 at = 2;
  for (;;) {
    // The next marker: bytes other than FF are stepped over (libjpeg warns),
    // so are fill bytes FF, and FF 00 is stuffed data, not a marker.
    int marker = 0;
    while (marker == 0) {
      const std::optional<U64> ff = f.find(at, 0xFF);
      if (!ff) return std::nullopt;
      at = *ff + 1;
      int c;
      do c = f.byte(at++);
      while (c == 0xFF);
      if (c < 0) return std::nullopt;
      marker = c;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no parameters
    const auto lengthBytes = f.read(at, 2);
    if (lengthBytes.size() < 2) return std::nullopt;
    const U64 length = be(lengthBytes.data(), 2);
    // Segments whose length libjpeg does not check: one under 2 steps over
    // the length alone.
    const U64 skip = std::max<U64>(length, 2);
    // A segment read whole: one that runs past the end stops libjpeg.
    const auto segment = [&]() -> std::optional<Bytes> {
      if (length < 2) return Bytes();
      Bytes s = f.read(at + 2, static_cast<std::size_t>(length - 2));
      if (s.size() < length - 2) return std::nullopt;
      return s;
    };
    switch (marker) {
      case 0xC0:  // baseline, extended, progressive; Huffman or arithmetic coded
      case 0xC1:
      case 0xC2:
      case 0xC9:
      case 0xCA: {
        const auto s = f.read(at + 2, 6);
        if (s.size() < 6 || frame) return std::nullopt;
        precision = s[0];
        height = be(&s[1], 2);
        width = be(&s[3], 2);
        const int count = s[5];
        if (height == 0 || width == 0 || count == 0 || length != 8 + 3 * static_cast<U64>(count)) return std::nullopt;
        const auto c = f.read(at + 8, static_cast<std::size_t>(3 * count));
        if (c.size() < static_cast<std::size_t>(3 * count)) return std::nullopt;
        for (int i = 0; i < count; ++i)
          components.push_back({c[3 * i], c[3 * i + 1] >> 4, c[3 * i + 1] & 15, c[3 * i + 2]});
        frame = true;
        progressive = marker == 0xC2 || marker == 0xCA;
        arithmetic = marker >= 0xC9;
        break;
      }
      case 0xC4: {  // Huffman tables
        const auto s = segment();
        if (!s || length < 2) return std::nullopt;
        long long left = static_cast<long long>(length) - 2;
        std::size_t p = 0;
        while (left > 16) {
          const int index = (*s)[p++];
          Huffman t;
          t.defined = true;
          int count = 0;
          for (int l = 1; l <= 16; ++l) count += t.bits[l] = (*s)[p++];
          left -= 17;
          if (count > 256 || count > left) return std::nullopt;
          t.values.assign(s->begin() + static_cast<std::ptrdiff_t>(p), s->begin() + static_cast<std::ptrdiff_t>(p + count));
          p += static_cast<std::size_t>(count);
          left -= count;
          const int slot = index & 0x10 ? index - 0x10 : index;
          if (slot >= kTables) return std::nullopt;
          (index & 0x10 ? ac : dc)[slot] = std::move(t);
        }
        if (left != 0) return std::nullopt;
        break;
      }
      case 0xDB: {  // quantisation tables
        const auto s = segment();
        if (!s || length < 2) return std::nullopt;
        std::size_t p = 0;
        while (p < s->size()) {
          const int n = (*s)[p] & 15;
          const std::size_t values = (*s)[p] >> 4 ? 128 : 64;
          if (n >= kTables || values > s->size() - p - 1) return std::nullopt;
          quant[n] = true;
          p += 1 + values;
        }
        break;
      }
      case 0xCC: {  // arithmetic coding conditions
        const auto s = segment();
        if (!s || length < 2 || s->size() % 2 != 0) return std::nullopt;
        for (std::size_t p = 0; p < s->size(); p += 2) {
          const int index = (*s)[p], value = (*s)[p + 1];
          if (index >= 2 * kArithmeticTables || (index < kArithmeticTables && (value & 15) > (value >> 4)))
            return std::nullopt;
        }
        break;
      }
      case 0xDD:  // restart interval
        if (length != 4 || !segment()) return std::nullopt;
        break;
      case 0xD8:  // a second start
      case 0xD9:  // the end before any scan
        return std::nullopt;
      case 0xDA: {  // the first scan
        if (!frame) return std::nullopt;
        const auto s = segment();
        if (!s || s->empty()) return std::nullopt;
        const int n = (*s)[0];
        if (length != 6 + 2 * static_cast<U64>(n) || n < 1 || n > 4) return std::nullopt;
        // Each of the scan's components found among the first four of the
        // frame, as libjpeg looks them up, none twice.
        std::array<int, 4> scan = {-1, -1, -1, -1};
        const int searched = std::min<int>(static_cast<int>(components.size()), 4);
        for (int i = 0; i < n; ++i) {
          const int id = (*s)[1 + 2 * i], tables = (*s)[2 + 2 * i];
          int found = -1;
          for (int c = 0; c < searched && found < 0; ++c)
            if (components[c].id == id && scan[c] < 0) found = c;
          if (found < 0) return std::nullopt;
          for (int j = 0; j < i; ++j)
            if (scan[j] == found) return std::nullopt;
          scan[i] = found;
          components[found].dcTable = tables >> 4;
          components[found].acTable = tables & 15;
        }
        const int ss = (*s)[1 + 2 * n], se = (*s)[2 + 2 * n], ah = (*s)[3 + 2 * n] >> 4, al = (*s)[3 + 2 * n] & 15;
        // The frame as libjpeg takes it at its first scan.
        const int count = static_cast<int>(components.size());
        if (width > kJpegMaxSide || height > kJpegMaxSide || precision != 8 || count > kMaxComponents) return std::nullopt;
        int hMax = 1, vMax = 1;
        for (const Component& c : components) {
          if (c.h < 1 || c.h > kMaxSampling || c.v < 1 || c.v > kMaxSampling) return std::nullopt;
          hMax = std::max(hMax, c.h);
          vMax = std::max(vMax, c.v);
        }
        // OpenCV asks for RGB (CMYK from four components): libjpeg converts
        // grey, YCbCr and RGB to RGB, and nothing else.
        if (count != 1 && count != 3 && count != 4) return std::nullopt;
        for (const Component& c : components)
          if (hMax % c.h != 0 || vMax % c.v != 0) return std::nullopt;  // fractional upsampling
        // The first scan as jpeg_start_decompress sets it up.
        int blocksInMcu = 0;
        for (int i = 0; i < n; ++i) {
          const Component& c = components[scan[i]];
          blocksInMcu += c.h * c.v;
          if (c.quant >= kTables || !quant[c.quant]) return std::nullopt;
        }
        if (n > 1 && blocksInMcu > kMaxBlocksInMcu) return std::nullopt;
        if (progressive && !soundProgression(ss, se, ah, al, n)) return std::nullopt;
        if (!arithmetic) {
          if (!progressive) standardTables(dc, ac);
          const auto usable = [](const std::array<Huffman, 4>& tables, int index, bool isDc) {
            return index < kTables && tables[index].defined && tables[index].sound(isDc);
          };
          for (int i = 0; i < n; ++i) {
            const Component& c = components[scan[i]];
            const bool needsDc = !progressive || (ss == 0 && ah == 0), needsAc = !progressive || ss != 0;
            if (needsDc && !usable(dc, c.dcTable, true)) return std::nullopt;
            if (needsAc && !usable(ac, c.acTable, false)) return std::nullopt;
          }
        }
        Header out{width, height, 0};
        // A picture of several scans keeps every coefficient until the last:
        // the blocks of all components, rounded up to whole MCUs.
        U64 blocks = 0;
        for (const Component& c : components) {
          const U64 w = (width * c.h + hMax - 1) / hMax, hh = (height * c.v + vMax - 1) / vMax;
          blocks += ((w + 7) / 8 + c.h) * ((hh + 7) / 8 + c.v);
        }
        if (progressive || n < count) out.workBytes += blocks * 64 * 2;
        // OpenCV reads the orientation from the first APP1 libjpeg saved,
        // whatever it holds, six bytes in.
        Turn turn = Turn::no;
        if (app1 && app1->second > 6) {
          const auto data = planRead(f, app1->first + 6, static_cast<std::size_t>(app1->second - 6));
          turn = data && data->size() == app1->second - 6 ? exifTurn(data->data(), data->size()) : Turn::maybe;
        }
        applyTurn(out, turn);
        return out;
      }
      default:
        if (marker == 0xE1 && length >= 2 && !app1) app1 = std::make_pair(at + 2, length - 2);
        // Other markers of frames libjpeg does not decode (lossless,
        // hierarchical), and reserved ones, stop it.
        if (!(marker >= 0xE0 && marker <= 0xEF) && marker != 0xFE && marker != 0xDC) return std::nullopt;
        break;
    }
    at += skip;
  }
}

bool pngSignature(std::string_view s) { return s.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8); }
bool jpegSignature(std::string_view s) { return s.substr(0, 3) == "\xFF\xD8\xFF"; }

}  // namespace

const Decoder kPng{"PNG", pngSignature, png};
const Decoder kJpeg{"JPEG", jpegSignature, jpeg};

}  // namespace PictureHeader::Formats
