/*
 * Converts text between UTF-8 byte strings and wide strings that hold one code point per element,
 * checks and repairs UTF-8 for display, and writes a file holding only the byte order mark.
 * decodeOne is the single validator. fromUtf8 throws on its rejection, isValidUtf8 returns false,
 * and displayUtf8 substitutes U+FFFD and moves on one byte. encodeOne is used only by toUtf8,
 * after toUtf8 has rejected surrogates and values above U+10FFFF.
 */
#include "model/text.h"

#include <stdexcept>

namespace {

[[noreturn]] void badConversion() { throw std::range_error("bad conversion"); }

// Decodes one sequence at bytes[i]; returns its length, or 0 when invalid
// (overlong forms, surrogates, values above U+10FFFF, truncation).
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp) {
  // Reads a byte as unsigned so that the mask tests below see 0x80–0xFF rather than negative
  // values.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // The lead byte fixes the sequence length, its payload bits and the smallest value that length
  // may encode. A stray continuation byte (10xxxxxx), or 0xF8 and above, falls to the else branch
  // and fails.
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Example: C3 A9 builds (3 << 6) | 0x29 = 0xE9, which is at least 0x80, so the length is 2. C0
  // 80 builds 0, below the 0x80 minimum, so it is rejected as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void encodeOne(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string toUtf8(std::wstring text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    const auto cp = static_cast<char32_t>(w);
    // Checked here because encodeOne assumes a Unicode scalar value and would emit bytes for any
    // input.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) badConversion();
    encodeOne(cp, out);
  }
  return out;
}

std::wstring fromUtf8(std::string text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t len = decodeOne(text, i, cp);
    if (len == 0) badConversion();
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII bytes skip the decoder as a shortcut, since decodeOne would accept them anyway.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = decodeOne(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string displayUtf8(std::string_view bytes) {
  // Valid input is returned as an unchanged copy.
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const std::size_t len = decodeOne(bytes, i, cp);
    // Only one byte is skipped, so a truncated "a\xC3" becomes "a" plus one EF BF BD, and any
    // valid sequence that follows is still kept.
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string pathToUtf8(const std::filesystem::path& p) { return displayUtf8(p.native()); }

void fileNamesToUtf8(const std::vector<std::filesystem::path>& paths, std::vector<std::string>& out) {
  // out is emptied first, so none of its earlier contents survive.
  out.clear();
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(pathToUtf8(p.filename()));
}

namespace WH {

bool createUTF8TextFile(std::filesystem::path path) {
  bool result = true;
  std::ofstream file;
  try {
    file.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
  } catch (const std::exception& e) {
    logOut() << "WH::createUTF8TextFile: error opening file for write: " << e.what();
    result = false;
  }
  // A failed or throwing open returns false before anything is written.
  if (!file.is_open()) return false;
  try {
    file.write(kUtf8Bom.data(), static_cast<std::streamsize>(kUtf8Bom.size()));
  } catch (const std::exception& e) {
    logOut() << "WH::createUTF8TextFile: error writting file: " << e.what();
    result = false;
  }
  file.close();
  // A write or close that failed quietly (a full disk) is a failure too.
  if (file.fail()) result = false;
  return result;
}

}  // namespace WH
