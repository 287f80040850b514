/*
 * Reads a font file whole into memory and checks it before any font code sees it. `checkSfnt`
 * walks the sfnt header, the table directory, the tables stb_truetype looks up and the cmap
 * encoding records, so that every offset it follows lies inside the bytes. Only then does
 * `readFontFile` let stb_truetype try to set the font up. `addInterfaceFonts` relies on that
 * result: it hands Dear ImGui the bytes only when `problem` came back empty.
 */
#include "app/font_file.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

// Declarations only: the implementation is the one Dear ImGui uses (libstb).
#include <stb_truetype.h>

#include "model/log.h"

namespace fs = std::filesystem;

namespace {

// Big-endian read of two bytes, as sfnt stores numbers: bytes 0x01 0x02 give 258.
std::uint32_t u16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

// Big-endian read of four bytes; p must point at four readable bytes.
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Compares exactly four bytes, so tags holding zero bytes compare correctly too.
bool tagIs(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

struct Table {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool found = false;
};

// Everything stb_truetype's font set-up reads, within the file: the sfnt
// header, the table directory, the tables it looks up and the cmap encoding
// records. Returns the problem, or an empty text.
std::string checkSfnt(const std::vector<unsigned char>& data) {
  const std::uint64_t size = data.size();
  const unsigned char* d = data.data();
  if (size < 12) return "too short for a font";

  std::uint64_t start = 0;
  if (tagIs(d, "ttcf")) {
    if (size < 16) return "font collection header cut short";
    const std::uint32_t version = u32(d + 4);
    if (version != 0x00010000 && version != 0x00020000) return "unknown font collection version";
    if (u32(d + 8) == 0 || u32(d + 8) > 0x7FFFFFFF) return "font collection without fonts";
    // For a collection, the sfnt header of its first font starts at this offset; the next check
    // keeps it inside the file.
    start = u32(d + 12);
  } else if (!(tagIs(d, "\x00\x01\x00\x00") || tagIs(d, "true") || tagIs(d, "OTTO") ||
               tagIs(d, "typ1") || tagIs(d, "1\0\0\0"))) {
    return "not a TrueType or OpenType font";
  }
  if (start + 12 > size) return "font header outside the file";
  const std::uint64_t tableCount = u16(d + start + 4);
  // 16-byte records follow the 12-byte header; 64-bit arithmetic cannot wrap here. With start 0
  // and 10 tables, 172 bytes are needed.
  if (start + 12 + 16 * tableCount > size) return "table directory cut short";

  Table cmap, head, hhea, hmtx, glyf, loca, cff, maxp;
  const std::pair<const char*, Table*> wanted[] = {{"cmap", &cmap}, {"head", &head}, {"hhea", &hhea},
                                                   {"hmtx", &hmtx}, {"glyf", &glyf}, {"loca", &loca},
                                                   {"CFF ", &cff},  {"maxp", &maxp}};
  for (std::uint64_t i = 0; i < tableCount; ++i) {
    const unsigned char* record = d + start + 12 + 16 * i;
    // Offset and length are 32-bit values, so their 64-bit sum cannot wrap.
    const Table t{u32(record + 8), u32(record + 12), true};
    // Every table is checked, including those stb_truetype never reads.
    if (t.offset + t.length > size) return fmt::format("table {} outside the file", i);
    for (const auto& [tag, table] : wanted)
      if (!table->found && tagIs(record, tag)) *table = t;  // the first of a tag counts
  }
  if (!cmap.found || !head.found || !hhea.found || !hmtx.found) return "required table missing";
  // glyf outlines need loca as well; a font without glyf must have a CFF table.
  if (glyf.found ? !loca.found : !cff.found) return "no glyph outlines";
  if (head.length < 54) return "head table cut short";
  if (maxp.found && maxp.length < 6) return "maxp table cut short";
  if (cmap.length < 4) return "cmap table cut short";
  // The encoding count sits at byte 2 of cmap, which is readable since the length is at least 4.
  const std::uint64_t encodings = u16(d + cmap.offset + 2);
  // Each encoding record takes 8 bytes: 3 encodings need 28 bytes of cmap.
  if (4 + 8 * encodings > cmap.length) return "cmap encoding records cut short";
  for (std::uint64_t i = 0; i < encodings; ++i) {
    // The subtable offset is the second field of the record and counts from the start of cmap.
    const std::uint64_t subtable = u32(d + cmap.offset + 4 + 8 * i + 4);
    if (subtable + 4 > cmap.length) return "cmap subtable outside its table";
  }
  return std::string();
}

}  // namespace

FontFile readFontFile(const fs::path& path) {
  FontFile font;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    font.problem = "not a regular file";
    return font;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    font.problem = "cannot read its size: " + ec.message();
    return font;
  }
  if (size == 0) {
    font.problem = "empty";
    return font;
  }
  // The size is checked before the buffer is resized to it.
  if (size > static_cast<std::uintmax_t>(INT_MAX)) {  // Dear ImGui takes the size as an int
    font.problem = "too large";
    return font;
  }
  std::ifstream in(path, std::ios::binary);
  font.bytes.resize(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(font.bytes.data()), static_cast<std::streamsize>(size))) {
    font.bytes.clear();
    font.problem = "cannot be read";
    return font;
  }

  font.problem = checkSfnt(font.bytes);
  if (font.problem.empty()) {
    // Index 0 is the font itself, or the first font of a collection, the one checkSfnt examined.
    const int offset = stbtt_GetFontOffsetForIndex(font.bytes.data(), 0);
    stbtt_fontinfo info;
    if (offset < 0 || stbtt_InitFont(&info, font.bytes.data(), offset) == 0)
      font.problem = "not accepted by stb_truetype";
  }
  // bytes stay non-empty only when problem is empty.
  if (!font.problem.empty()) font.bytes.clear();
  return font;
}

void addInterfaceFonts(ImGuiIO& io, const fs::path& file) {
  // Start and end pairs ended by 0; static, because the atlas keeps the pointer until it is built.
  static const ImWchar kGlyphRanges[] = {0x0020, 0xFFFF, 0};
  // Added before the file, so the built-in font is always Fonts[0] and stays the default on every
  // early return.
  io.Fonts->AddFontDefault();
  const std::string name = file.string();
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    logOut() << "missing file: " << name;
    return;
  }
  // Checked first: Dear ImGui ends the process on a file it cannot use.
  FontFile font = readFontFile(file);
  if (!font.problem.empty()) {
    logOut() << "unusable font file: " << name << " (" << font.problem << "), the built-in font is used";
    return;
  }
  // The atlas owns (and frees) its copy of the bytes.
  void* data = ImGui::MemAlloc(font.bytes.size());
  std::memcpy(data, font.bytes.data(), font.bytes.size());
  ImFontConfig fontConfig;
  io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(font.bytes.size()), 16.0f, &fontConfig, kGlyphRanges);
  // Index 1 is the file's font only when the atlas held no font before this call.
  io.FontDefault = io.Fonts->Fonts[1];
}
