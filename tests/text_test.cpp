/*
 * Tests the text helpers: UTF-8 conversion to and from wide strings, rejection of malformed
 * sequences with a range_error, display conversion that replaces only bad bytes, reduction of
 * paths to file names, and the file helpers that create a UTF-8 file holding just its byte-order
 * mark and read a whole file into bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "model/text.h"
#include "support/temp_dir.h"

namespace {

// Each int is narrowed to a char, so values above 0x7F such as 0xFF can be written as raw bytes.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(Utf8, RoundTripsValidText) {
  EXPECT_EQ(toUtf8(L"ko\u0144"), bytes({0x6B, 0x6F, 0xC5, 0x84}));
  EXPECT_EQ(fromUtf8(bytes({0x6B, 0x6F, 0xC5, 0x84})), L"ko\u0144");
  // One code point for each encoded length of 1, 2, 3 and 4 bytes, ending at U+10FFFF, the
  // highest.
  const std::wstring all = L"a\u00e9\u20ac\U0001F600\U0010FFFF";
  EXPECT_EQ(toUtf8(all), bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}));
  EXPECT_EQ(fromUtf8(toUtf8(all)), all);
  EXPECT_EQ(fromUtf8(""), L"");
}

TEST(Utf8, RejectsInvalidAndTruncatedSequences) {
  // Every sequence here must fail both the validity check and the conversion.
  const std::string bad[] = {
      bytes({0xC5}),                    // truncated at the end
      bytes({0xE2, 0x82}),              // truncated three-byte
      bytes({0xC5, 0x41}),              // continuation missing
      bytes({0x80}),                    // lone continuation
      bytes({0xC0, 0xAF}),              // overlong '/'
      bytes({0xE0, 0x80, 0xAF}),        // overlong
      bytes({0xED, 0xA0, 0x80}),        // encoded surrogate
      bytes({0xF4, 0x90, 0x80, 0x80}),  // above U+10FFFF
      bytes({0xFF}),
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(isValidUtf8(b));
    try {
      fromUtf8(b);
      ADD_FAILURE() << "no throw";
    } catch (const std::range_error& e) {
      // The message is checked as well as the exception type.
      EXPECT_STREQ(e.what(), "bad conversion");
    }
  }
  // A lone surrogate and a value past U+10FFFF have no UTF-8 form, so encoding them throws too.
  EXPECT_THROW(toUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), std::range_error);
  EXPECT_THROW(toUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), std::range_error);
}

TEST(Utf8, DisplayReplacesOnlyInvalidBytes) {
  // The lone 0xFF becomes EF BF BD, the encoding of U+FFFD, while the valid pair C5 84 is kept as
  // it is.
  EXPECT_EQ(displayUtf8(bytes({'a', 0xFF, 'b', 0xC5, 0x84})), bytes({'a', 0xEF, 0xBF, 0xBD, 'b', 0xC5, 0x84}));
  EXPECT_EQ(displayUtf8("plain"), "plain");
  const std::filesystem::path odd(bytes({'/', 't', '/', 0xFF, '.', 'p', 'n', 'g'}));
  EXPECT_EQ(pathToUtf8(odd), bytes({'/', 't', '/', 0xEF, 0xBF, 0xBD, '.', 'p', 'n', 'g'}));
  // pathBytes returns the raw native bytes, with nothing replaced.
  EXPECT_EQ(pathBytes(odd), odd.native());
}

TEST(Utf8, FileNamesInOrderAndCleared) {
  std::vector<std::string> out{"old"};
  // The vector starts non-empty to show that the call clears it before filling it.
  fileNamesToUtf8({}, out);
  EXPECT_TRUE(out.empty());
  fileNamesToUtf8({"/a/b.png", "/c"}, out);
  EXPECT_EQ(out, (std::vector<std::string>{"b.png", "c"}));
}

TEST(TextFiles, CreateUtf8TextFileTruncatesToByteOrderMark) {
  TempDir dir;
  const auto file = dir.path() / "x.csv";
  std::ofstream(file) << std::string(1000, 'x');
  // An existing 1000-byte file is cut down to the three bytes EF BB BF.
  EXPECT_TRUE(WH::createUTF8TextFile(file));
  EXPECT_EQ(readFile(file), bytes({0xEF, 0xBB, 0xBF}));

  // When the parent directory is missing the call fails and does not create it.
  EXPECT_FALSE(WH::createUTF8TextFile(dir.path() / "missing" / "x.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  // A directory in place of the file.
  std::filesystem::create_directory(dir.path() / "d");
  EXPECT_FALSE(WH::createUTF8TextFile(dir.path() / "d"));
}

TEST(TextFiles, ReadWholeFile) {
  TempDir dir;
  std::vector<char> out{'k', 'e', 'e', 'p'};
  // On failure the vector keeps its earlier content, both for a directory and for a missing file.
  WideHelper::readWideFileToByteVec(dir.path(), out);  // a directory: untouched
  EXPECT_EQ(std::string(out.begin(), out.end()), "keep");
  WideHelper::readWideFileToByteVec(dir.path() / "missing", out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "keep");

  std::ofstream(dir.path() / "empty");
  std::vector<char> empty;
  WideHelper::readWideFileToByteVec(dir.path() / "empty", empty);
  EXPECT_TRUE(empty.empty());

  // A zero byte and 0xFF show that the read is binary and does not stop at a NUL.
  const std::string content = bytes({0, 1, 2, 0xFF, 'z'});
  std::ofstream(dir.path() / "f", std::ios::binary) << content;
  std::vector<char> got;
  WideHelper::readWideFileToByteVec(dir.path() / "f", got);
  EXPECT_EQ(std::string(got.begin(), got.end()), content);
}

}  // namespace
