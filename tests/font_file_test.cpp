// The font file check that stands between the interface font and Dear ImGui,
// which ends the process on a file it cannot use.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/font_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reads two bytes big-endian, the first as the high byte: bytes 0x01 then 0x02 give 0x0102, which
// is 258.
std::uint32_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}

// Joins two 16-bit reads with the first as the high half, so the four bytes are read big-endian.
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) << 16 | u16(b, at + 2); }

// Writes v most significant byte first, shifting by 24, 16, 8 and then 0, which mirrors u32.
void putU32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// Offset of the table directory record with this tag.
std::size_t recordOf(const std::string& font, const char* tag) {
  // The table count sits at offset 4, and the 16-byte records start at offset 12 with the tag in
  // their first four bytes. With 10 tables, record 3 lies at 60.
  for (std::size_t i = 0; i < u16(font, 4); ++i)
    if (font.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
  // The test keeps going and returns 0, so a caller then patches bytes near the file's start.
  ADD_FAILURE() << "no table " << tag;
  return 0;
}

// The fixed seed gives each case the same bytes on every run; each byte keeps only the low 8 bits
// of a draw.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

TEST(FontFile, AUsableFontIsReadWhole) {
  const std::string font = readFile(VELMORA_FONT_SOURCE);
  ASSERT_GT(font.size(), 1000u);
  const FontFile f = readFontFile(VELMORA_FONT_SOURCE);
  EXPECT_EQ(f.problem, "");
  EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()), font);
}

TEST(FontFile, EveryUnusableFileIsRefusedWithAReason) {
  const std::string font = readFile(VELMORA_FONT_SOURCE);
  // Marks the first byte past the directory: 10 tables give 12 + 160 = 172.
  const std::size_t directoryEnd = 12 + 16 * u16(font, 4);
  struct Case {
    const char* what;
    const char* problem;  // part of the reason given
    std::function<void(const fs::path&)> make;
  };
  // Captures the content by value, so the returned maker still holds it after the temporary
  // argument is gone.
  const auto bytes = [](std::string b) { return [b](const fs::path& p) { writeFile(p, b); }; };
  // Field 0 is the tag, 8 is where the table starts, and 12 is the length, as the cases below use
  // them.
  const auto patched = [&](const char* tag, std::size_t field, std::uint32_t value) {
    std::string b = font;
    putU32(b, recordOf(b, tag) + field, value);
    return b;
  };
  std::string noUnicodeMap = font;
  {
    const std::size_t cmap = u32(font, recordOf(font, "cmap") + 8);
    // The subtable count sits two bytes into cmap, with 8-byte entries from cmap + 4 whose first
    // two bytes name the platform.
    for (std::size_t i = 0; i < u16(font, cmap + 2); ++i) {
      noUnicodeMap[cmap + 4 + 8 * i] = 0;
      noUnicodeMap[cmap + 4 + 8 * i + 1] = 1;  // Macintosh: no map stb_truetype reads
    }
  }
  // The "missing" case makes nothing, so the path never exists.
  const std::vector<Case> cases = {
      {"missing", "not a regular file", [](const fs::path&) {}},
      {"empty", "empty", bytes("")},
      {"a directory", "not a regular file", [](const fs::path& p) { fs::create_directories(p); }},
      {"a FIFO", "not a regular file", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"random bytes", "not a TrueType or OpenType font", bytes(randomBytes(4096, 1))},
      {"random bytes after a TrueType tag", "table directory cut short",
       bytes(std::string("\0\1\0\0", 4) + randomBytes(4096, 2))},
      {"a collection header and nothing else", "font header outside the file",
       bytes(std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\20", 16))},
      {"cut inside the table directory", "table directory cut short", bytes(font.substr(0, directoryEnd - 5))},
      {"cut after the table directory", "outside the file", bytes(font.substr(0, directoryEnd + 10))},
      {"cut in half", "outside the file", bytes(font.substr(0, font.size() / 2))},
      {"a table beyond the end", "outside the file", bytes(patched("glyf", 8, 0x7FFFFFF0))},
      {"a table longer than the file", "outside the file", bytes(patched("head", 12, 0xFFFFFFFF))},
      {"no cmap table", "required table missing", bytes(patched("cmap", 0, 0x786D6170))},  // renamed "xmap"
      {"a cmap without a Unicode map", "not accepted by stb_truetype", bytes(noUnicodeMap)},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path path = tmp.path() / "DroidSans.ttf";
    c.make(path);
    const FontFile f = readFontFile(path);
    // Matching a substring lets the reason say more. Every refusal must also leave the bytes
    // empty.
    EXPECT_NE(f.problem.find(c.problem), std::string::npos) << c.what << ": " << f.problem;
    EXPECT_TRUE(f.bytes.empty()) << c.what;
  }
}

}  // namespace
