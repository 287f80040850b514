#pragma once
// The font file of the interface, read and checked before Dear ImGui gets it:
// Dear ImGui asserts, and the process ends, on a file it cannot use.
#include <filesystem>
#include <string>
#include <vector>

struct FontFile {
  std::vector<unsigned char> bytes;  // the whole file, when it is usable
  std::string problem;               // why it is not usable; empty when it is
};

// Reads the file at path. Usable means: a regular, non-empty file that holds a
// TrueType or OpenType font (or a collection whose first font is one), whose
// table directory and tables lie within the file, and which stb_truetype
// accepts. stb_truetype trusts the offsets it reads, so they are checked first.
FontFile readFontFile(const std::filesystem::path& path);
