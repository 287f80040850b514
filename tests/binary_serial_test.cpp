#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "model/binary_serial.h"
#include "support/byte_strings.h"
#include "support/log_capture.h"

namespace {

template <typename T>
std::string bytesOf(const T& value) {
  std::ostringstream out;
  BF::save(out, value);
  EXPECT_TRUE(out.good());
  return out.str();
}

// Written and read back into a default value, the value comes back equal.
template <typename T>
std::string roundTrip(const T& value) {
  const std::string bytes = bytesOf(value);
  std::istringstream in(bytes);
  T back{};
  BF::load(in, back);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(back, value);
  EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(bytes.size()));
  return bytes;
}

const char* const kMismatch = "error loading, tuple size does not match";

TEST(BinarySerial, ScalarAndRecordBytes) {
  EXPECT_EQ(bytesOf(std::int32_t{2147483647}), hex("7F FF FF FF"));
  EXPECT_EQ(bytesOf(std::int32_t{-2}), hex("FF FF FF FE"));
  EXPECT_EQ(bytesOf(std::uint16_t{0x0102}), hex("01 02"));
  EXPECT_EQ(bytesOf(std::uint64_t{0x0FADE007}), hex("00 00 00 00 0F AD E0 07"));
  EXPECT_EQ(bytesOf(3.1f), hex("66 66 46 40"));
  EXPECT_EQ(bytesOf(true) + bytesOf(false), hex("01 00"));
  EXPECT_EQ(bytesOf(std::string("kot")), hex("00 00 00 00 00 00 00 03 6B 6F 74"));
  EXPECT_EQ(bytesOf(std::pair<std::string, std::int32_t>("3.1f", 3)),
            hex("00 00 00 00 00 00 00 04 33 2E 31 66 00 00 00 03"));
  EXPECT_EQ(bytesOf(std::tuple<std::wstring, std::vector<double>, std::int32_t>(L"asdf", {1.00002, 2.5},
                                                                                2147483647)),
            hex("00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 04 61 73 64 66 "
                "00 00 00 00 00 00 00 02 E3 88 B5 F8 14 00 F0 3F 00 00 00 00 00 00 04 40 "
                "7F FF FF FF"));
  EXPECT_EQ(bytesOf(glm::vec2(10, 20)), hex("00 00 00 00 00 00 00 02 00 00 20 41 00 00 A0 41"));
  EXPECT_EQ(bytesOf(std::filesystem::path("/d/kot \xC5\x84.png")), text("/d/kot \xC5\x84.png"));
  EXPECT_EQ(bytesOf(std::wstring(L"ko\u0144")), text("ko\xC5\x84"));
  EXPECT_EQ(bytesOf(std::array<std::int32_t, 2>{1, 2}), count(2) + hex("00 00 00 01 00 00 00 02"));
  EXPECT_EQ(BF::byteSwap(std::uint32_t{0x01020304}), 0x04030201u);
  EXPECT_EQ(BF::byteSwap(std::uint8_t{0xAB}), 0xABu);
}

TEST(BinarySerial, RoundTrips) {
  roundTrip(std::pair<float, float>(3.1f, 3.1f));
  roundTrip(std::pair<std::string, int>("3.1f", 3));
  roundTrip(std::tuple<std::wstring, std::vector<double>, int>(L"asdf", {1.00002, 2.5}, 2147483647));
  roundTrip(std::tuple<float, float>(3.1f, 3.1f));
  roundTrip(std::tuple<float>(3.1f));

  const std::vector<std::vector<int>> rows1 = {{1, 2, 3, 4, 5}, {21, 22, 23, 24, 25}, {31, 32, 33, 34, 35}};
  const std::vector<std::vector<int>> rows2 = {{41, 42, 43, 44, 45}, {51, 52, 53, 54, 55}, {61, 62, 63, 64, 65}};
  EXPECT_EQ(roundTrip(std::map<std::string, std::vector<std::vector<int>>>{{"item1", rows1}, {"item2", rows2}}).size(),
            218u);
  EXPECT_EQ(
      roundTrip(std::unordered_map<std::string, std::vector<std::vector<int>>>{{"item1", rows1}, {"item2", rows2}})
          .size(),
      218u);

  const std::string set = roundTrip(std::set<std::wstring>{L"asdf", L"qwer", L"zxcv", L"fdsa"});
  EXPECT_EQ(set, count(4) + text("asdf") + text("fdsa") + text("qwer") + text("zxcv"));
  roundTrip(std::set<std::tuple<std::wstring, int>>{{L"asdf", 10}, {L"werq", 30}, {L"zxccv", 5}});
  roundTrip(std::array<std::vector<int>, 2>{std::vector<int>{1, 2, 3}, std::vector<int>{21, 22, 23}});
  std::list<std::vector<int>> list(6);
  list.push_back({1, 2, 3});
  list.push_back({21, 22, 23});
  EXPECT_EQ(roundTrip(list).size(), 96u);

  // Paths keep their exact bytes, also those that are not UTF-8.
  roundTrip(std::filesystem::path("/x/\xFF\xFE.png"));
  roundTrip(std::wstring(L"ni\u0119d\u017Awied\u017A \U0001F431"));
}

TEST(BinarySerial, FloatsComeBackBitForBit) {
  std::uint32_t payload = 0x7FC12345;
  float nan;
  std::memcpy(&nan, &payload, 4);
  std::uint64_t payload64 = 0xFFF0000000000ABCull;
  double nan64;
  std::memcpy(&nan64, &payload64, 8);
  std::istringstream in(bytesOf(nan) + bytesOf(nan64) + bytesOf(-0.0f));
  float a = 0;
  double b = 0;
  float c = 1;
  BF::load(in, a);
  BF::load(in, b);
  BF::load(in, c);
  EXPECT_EQ(std::memcmp(&a, &payload, 4), 0);
  EXPECT_EQ(std::memcmp(&b, &payload64, 8), 0);
  EXPECT_TRUE(std::signbit(c));
}

TEST(BinarySerial, ReadingEdges) {
  LogCapture log;
  {
    // A tuple with another count: one line, target untouched, and the next
    // read continues right after the count.
    std::istringstream in(count(3) + hex("00 00 00 05 00 00 00 06"));
    std::tuple<std::int32_t, std::int32_t> t{1, 2};
    BF::load(in, t);
    EXPECT_EQ(t, std::make_tuple(1, 2));
    EXPECT_TRUE(in.good());
    std::int32_t next = 0;
    BF::load(in, next);
    EXPECT_EQ(next, 5);
    EXPECT_EQ(log.allLines(), std::vector<std::string>{kMismatch});
  }
  {
    // A point with another count is skipped silently.
    std::istringstream in(count(3) + bytesOf(1.5f) + bytesOf(2.5f));
    glm::vec2 v(7, 8);
    BF::load(in, v);
    EXPECT_EQ(v, glm::vec2(7, 8));
    float x = 0;
    BF::load(in, x);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(log.allLines().size(), 1u);
  }
  {
    // Empty texts and lists write only their count and leave a target as it is.
    EXPECT_EQ(bytesOf(std::string()), count(0));
    EXPECT_EQ(bytesOf(std::vector<int>()), count(0));
    EXPECT_EQ(bytesOf(std::map<int, int>()), count(0));
    std::istringstream in(count(0) + count(0));
    std::string s = "keep";
    std::vector<int> v = {9};
    BF::load(in, s);
    BF::load(in, v);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(v, std::vector<int>{9});
  }
  {
    // Reading appends; a key stored twice keeps the last value.
    std::istringstream in(bytesOf(std::vector<int>{1, 2}) + count(2) + text("a") + hex("00 00 00 01") + text("a") +
                          hex("00 00 00 02"));
    std::vector<int> v = {9};
    std::map<std::string, std::int32_t> m;
    BF::load(in, v);
    BF::load(in, m);
    EXPECT_EQ(v, (std::vector<int>{9, 1, 2}));
    EXPECT_EQ(m, (std::map<std::string, std::int32_t>{{"a", 2}}));
  }
  {
    // Cut inside the length of element 2: elements 0 and 1, then an empty text.
    const std::string full = bytesOf(std::vector<std::string>{"ab", "cd", "efghi"});
    std::istringstream in(full.substr(0, 8 + 10 + 10 + 3));
    std::vector<std::string> v;
    BF::load(in, v);
    EXPECT_EQ(v, (std::vector<std::string>{"ab", "cd", ""}));
    EXPECT_TRUE(in.fail());
    // Cut inside its text: the stored length with a zero tail.
    std::istringstream in2(full.substr(0, 8 + 10 + 10 + 8 + 2));
    std::vector<std::string> w;
    BF::load(in2, w);
    EXPECT_EQ(w, (std::vector<std::string>{"ab", "cd", std::string("ef\0\0\0", 5)}));
  }
  {
    // Any byte but 0 is true.
    std::istringstream in(hex("02 FF 00 01"));
    bool b[4] = {false, false, true, false};
    for (bool& x : b) BF::load(in, x);
    EXPECT_TRUE(b[0]);
    EXPECT_TRUE(b[1]);
    EXPECT_FALSE(b[2]);
    EXPECT_TRUE(b[3]);
  }
}

TEST(BinarySerial, ExhaustedOrHostileStreams) {
  LogCapture log;
  {
    // After the end: scalars keep their values (floats too), every tuple read
    // writes the line once.
    std::istringstream in(hex("00 01"));
    std::int32_t i = 42;
    float f = 1.5f;
    std::tuple<int> t{3};
    BF::load(in, i);
    BF::load(in, f);
    BF::load(in, t);
    BF::load(in, t);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(t, std::tuple<int>{3});
    EXPECT_EQ(log.allLines(), (std::vector<std::string>{kMismatch, kMismatch}));
  }
  {
    // Lengths and counts far beyond the stream end the read without a huge
    // allocation and without a crash.
    std::istringstream in(count(std::uint64_t{1} << 62) + "abc");
    std::string s = "keep";
    BF::load(in, s);
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(in.fail());

    std::istringstream in2(count(~std::uint64_t{0}) + hex("00 00 00 07"));
    std::vector<std::int32_t> v;
    BF::load(in2, v);
    EXPECT_EQ(v, (std::vector<std::int32_t>{7, 0}));
    EXPECT_TRUE(in2.fail());
  }
  {
    // An array never takes more than its N elements.
    std::istringstream in(count(5) + hex("00 00 00 01 00 00 00 02 00 00 00 03"));
    std::array<std::int32_t, 2> a{};
    BF::load(in, a);
    EXPECT_EQ(a, (std::array<std::int32_t, 2>{1, 2}));
    EXPECT_TRUE(in.fail());
  }
  {
    // A wide text that is not UTF-8 fails the read and leaves the target.
    std::istringstream in(text("ab\xC3"));
    std::wstring w = L"keep";
    BF::load(in, w);
    EXPECT_EQ(w, L"keep");
    EXPECT_TRUE(in.fail());
  }
}

}  // namespace
