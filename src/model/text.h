#pragma once
// Text and file helpers shared by every subsystem.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/log.h"

// UTF-32 text to UTF-8. Throws std::range_error("bad conversion") for a
// surrogate or a value above U+10FFFF.
std::string toUtf8(std::wstring text);
// UTF-8 to UTF-32. Throws std::range_error("bad conversion") for invalid,
// overlong or truncated sequences and encoded surrogates.
std::wstring fromUtf8(std::string text);

bool isValidUtf8(std::string_view bytes);
// The bytes with every invalid sequence replaced by U+FFFD: for windows and
// log lines, never for opening a file.
std::string displayUtf8(std::string_view bytes);

// A path's text as UTF-8 for windows and log lines (U+FFFD where the name is
// not UTF-8). Files are always opened by the path itself, by its real bytes.
std::string pathToUtf8(const std::filesystem::path& p);
// The exact bytes of a path, for text and project files that must name it again.
inline const std::string& pathBytes(const std::filesystem::path& p) { return p.native(); }

// out = the display names of the paths' last components, in order.
void fileNamesToUtf8(const std::vector<std::filesystem::path>& paths, std::vector<std::string>& out);

namespace WH {
// What UTF-8 text files that carry the mark begin with.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Creates or empties a text file holding only the UTF-8 byte order mark.
// False when the file cannot be created or the mark is not written.
bool createUTF8TextFile(std::filesystem::path path);
}  // namespace WH

namespace WideHelper {

// Reads a whole regular file into out (resized to the file's size). A missing
// path or one that is not a regular file leaves out untouched; so does any
// error of the file-system queries.
template <typename T>
void readWideFileToByteVec(std::filesystem::path path, std::vector<T>& out) {
  static_assert(sizeof(T) == 1, "byte vectors only");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return;
  std::ifstream in;
  try {
    in.open(path, std::ios::in | std::ios::binary);
  } catch (const std::exception& e) {
    logOut() << "WideHelper::readWideFileToByteVec: problem opening file " << pathToUtf8(path) << " "
             << e.what();
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc& e) {
    logOut() << "WideHelper::readWideFileToByteVec: problem resizing buffer " << pathToUtf8(path) << " "
             << e.what();
  } catch (const std::exception& e) {
    logOut() << "WideHelper::readWideFileToByteVec: problem resizing buffer " << pathToUtf8(path) << " "
             << e.what();
  }
  if (out.size() == size && size != 0) {
    try {
      in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    } catch (const std::exception& e) {
      logOut() << "WideHelper::readWideFileToByteVec problem reading file " << pathToUtf8(path) << " "
               << e.what();
    }
  }
}

}  // namespace WideHelper
