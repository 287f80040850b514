#pragma once
// The font file of the interface, read and checked before Dear ImGui gets it:
// Dear ImGui asserts, and the process ends, on a file it cannot use.
#include <filesystem>
#include <string>
#include <vector>

struct ImGuiIO;

struct FontFile {
  std::vector<unsigned char> bytes;  // the whole file, when it is usable
  std::string problem;               // why it is not usable; empty when it is
};

// Reads the file at path. Usable means: a regular, non-empty file that holds a
// TrueType or OpenType font (or a collection whose first font is one), whose
// table directory and tables lie within the file, and which stb_truetype
// accepts. stb_truetype trusts the offsets it reads, so they are checked first.
FontFile readFontFile(const std::filesystem::path& path);

// The fonts of the interface: the built-in font first, then the font file at
// 16 pixels (U+0020 to U+FFFF) as the default font when it is usable; a
// missing or unusable file is logged and the built-in font stays the default.
void addInterfaceFonts(ImGuiIO& io, const std::filesystem::path& file);
