/*
 * Checks the export settings record: its defaults, how equality compares two records, how a format
 * one record converts into it, and how its values are checked and repaired. exportConfigProblems
 * only reports a value outside its bounds and changes nothing. sanitizeExportConfig and the repair
 * functions put a value back and return one line per change, each made of the problem followed by
 * " replaced by " and the new value. The output prefix and the rectangle colour are repaired but
 * never reported as problems, so neither refuses an export.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include <limits>

#include "model/annotations.h"
#include "model/settings.h"

namespace {

TEST(Settings, ValueInitialisedRecordsHaveAnEmptyPrefixAndDefaults) {
  // Brace-initialised, so the prefix bytes are zeroed; the loop checks every byte, not just those
  // up to the first zero.
  Document doc{};
  const ExportConfig& cfg = std::get<1>(doc);
  for (char c : cfg.outputPrefix) EXPECT_EQ(c, 0);
  EXPECT_TRUE(cfg.currentInputDirectory.empty());
  EXPECT_EQ(cfg.outputResolution[0], 128);
  EXPECT_EQ(cfg.outputMargins[1], 0.05f);
  EXPECT_EQ(cfg.rectangleMaxSize[0], 20);
  EXPECT_EQ(cfg.rectangleMaxSize[1], 10);
  EXPECT_EQ(cfg.labelType, 4);
  EXPECT_EQ(cfg.reservedInt, 2);
  EXPECT_EQ(cfg.yoloRectSource, 1);
  EXPECT_FALSE(cfg.randomRectangleColors);
  EXPECT_FALSE(cfg.clearListOnExport);
  EXPECT_TRUE(cfg.createYoloAnnotations);

  ProgramSettings s;
  EXPECT_EQ(s.cacheRadius, 2);
  EXPECT_TRUE(s.banlist);
  EXPECT_TRUE(s.banlistAtomic);
  EXPECT_EQ(s.threadsAtomic, 0);
  EXPECT_GE(hardwareThreads(), 1);
}

TEST(Settings, EqualityCountsEveryPrefixByteAndNaN) {
  ExportConfig a, b;
  std::strcpy(a.outputPrefix, "abc");
  std::strcpy(b.outputPrefix, "abc");
  EXPECT_EQ(a, b);
  // Equality compares every byte of the prefix array, so a byte behind the terminating zero still
  // makes the records differ.
  b.outputPrefix[10] = 'x';  // after the NUL
  EXPECT_NE(a, b);
  ExportConfig n;
  n.gaussianStdDev = std::numeric_limits<float>::quiet_NaN();
  const ExportConfig copy = n;
  // Fields are compared with float ==, so a record holding NaN is unequal even to its own copy.
  EXPECT_NE(n, copy);
  ExportConfig p;
  p.currentOutputDirectory = "/out";
  EXPECT_NE(p, ExportConfig{});
}

TEST(Settings, FormatOneConversion) {
  ExportConfigV1 v1;
  v1.augmentationRepeat = 5;
  v1.anglesRepeat = 7;
  v1.outputResolution[1] = 64;
  v1.outputMargins[3] = 0.25f;
  v1.rectangleColor[2] = 0.5f;
  v1.angleOffset = 12.5;
  v1.labelType = 2;
  v1.yoloRectSource = 3;
  v1.csvCutRect = false;
  std::strcpy(v1.outputPrefix, "one");
  v1.outputPrefix[20] = 'z';
  std::strcpy(v1.secondPrefix, "two");
  v1.currentInputDirectory = "/in";
  ExportConfig target;
  // Set to 9 to show that the conversion writes 1 into both repeat counts, ignoring both the
  // target's value and the 5 and 7 in the old record.
  target.augmentationRepeat = 9;
  convertExportConfigV1(target, v1);
  EXPECT_EQ(target.augmentationRepeat, 1);
  EXPECT_EQ(target.anglesRepeat, 1);
  EXPECT_EQ(target.outputResolution[1], 64);
  EXPECT_EQ(target.outputMargins[3], 0.25f);
  EXPECT_EQ(target.rectangleColor[2], 0.5f);
  EXPECT_EQ(target.angleOffset, 12.5);
  EXPECT_EQ(target.labelType, 2);
  EXPECT_EQ(target.yoloRectSource, 3);
  EXPECT_FALSE(target.csvCutRect);
  // All 32 prefix bytes are copied, including the 'z' placed after the terminating zero at byte
  // 20.
  EXPECT_EQ(std::memcmp(target.outputPrefix, v1.outputPrefix, 32), 0);
  EXPECT_EQ(target.currentInputDirectory, "/in");
}

TEST(Settings, PrefixIsMadeOneFileNameComponent) {
  ExportConfig sound;
  std::strcpy(sound.outputPrefix, "1765500000");
  // A prefix made only of digits is already one file name component, so sanitizing reports
  // nothing.
  EXPECT_TRUE(sanitizeExportConfig(sound).empty());

  struct Case {
    const char* prefix;
    const char* expected;
  } prefixes[] = {{"..", "__"}, {".", "_"}, {"a/b", "a_b"}, {"cats/dogs", "cats_dogs"}, {"..\\x", ".._x"},
                  {"/", "_"},   {"ok", "ok"}, {"...", "..."}, {"", ""}};
  // Slashes and backslashes become underscores, and a name made only of "." or ".." has each dot
  // replaced, while "..." is an ordinary name and stays. A change line is returned exactly when
  // the text changed.
  for (const auto& c : prefixes) {
    ExportConfig cfg;
    std::strcpy(cfg.outputPrefix, c.prefix);
    const std::string change = repairOutputPrefix(cfg);
    EXPECT_EQ(prefixText(cfg), c.expected) << c.prefix;
    EXPECT_EQ(change.empty(), std::string(c.prefix) == c.expected) << c.prefix;
    EXPECT_TRUE(exportConfigProblems(cfg).empty()) << "a prefix never refuses a job";
  }

  // All 32 bytes without a zero byte: a valid prefix, used whole.
  ExportConfig full;
  // memset leaves no zero byte, so prefixText reads all 32 bytes instead of stopping at a
  // terminator.
  std::memset(full.outputPrefix, 'a', 32);
  EXPECT_TRUE(sanitizeExportConfig(full).empty());
  EXPECT_EQ(prefixText(full), std::string(32, 'a'));
  // A slash in the last byte is still found: it gives one repair line and an underscore at
  // position 31.
  full.outputPrefix[31] = '/';
  EXPECT_EQ(sanitizeExportConfig(full).size(), 1u);
  EXPECT_EQ(prefixText(full), std::string(31, 'a') + "_");
}

// A colour component outside [0, 1] (a loaded project, a caller of the
// export) takes the nearer end, one that is not a number black; never a
// reason to refuse an export.
TEST(Settings, ARectangleColourOutOfRangeIsRepairedNeverRefused) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    float repaired;
    const char* change;  // empty: kept
  } cases[] = {{0.0f, 0.0f, ""},
               {1.0f, 1.0f, ""},
               {0.25f, 0.25f, ""},
               {300.0f / 255.0f, 1.0f, "rectangleColor[1]=1.1764706 replaced by 1"},
               {-5.0f / 255.0f, 0.0f, "rectangleColor[1]=-0.019607844 replaced by 0"},
               {kInf, 1.0f, "rectangleColor[1]=inf replaced by 1"},
               {-kInf, 0.0f, "rectangleColor[1]=-inf replaced by 0"},
               {kNaN, 0.0f, "rectangleColor[1]=nan replaced by 0"}};
  // Each value goes into component 1 while component 0 holds 0.5, to show that a repair touches
  // only the bad component. For example, 300/255 is about 1.1764706, above 1, so it becomes 1, and
  // the line prints the float in its shortest round-trip form; NaN has no nearer end and becomes
  // 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExportConfig cfg;
    cfg.rectangleColor[0] = 0.5f;
    cfg.rectangleColor[1] = c.value;
    EXPECT_TRUE(exportConfigProblems(cfg).empty());
    // The copy goes through sanitizeExportConfig, the path a loaded project takes, and must give
    // the same line as repairRectangleColor.
    ExportConfig loaded = cfg;
    const std::vector<std::string> expected =
        *c.change ? std::vector<std::string>{c.change} : std::vector<std::string>{};
    EXPECT_EQ(repairRectangleColor(cfg), expected);
    EXPECT_EQ(sanitizeExportConfig(loaded), expected);
    for (const ExportConfig* r : {&cfg, &loaded}) {
      EXPECT_EQ(r->rectangleColor[0], 0.5f);
      EXPECT_EQ(r->rectangleColor[1], c.repaired);
    }
  }
}

// Each bound with a value a user may have typed beyond the sliders (kept) and
// values only damage gives (repaired to the default, one line each).
TEST(Settings, ValuesOutsideGenerousBoundsAreRepaired) {
  constexpr int kIntMax = std::numeric_limits<int>::max();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(ExportConfig&, double)> set;
    std::function<double(const ExportConfig&)> get;
    std::vector<double> kept;
    std::vector<double> repaired;
  };
  // i, f and at build a setter and getter pair for one member through a pointer to member. Values
  // travel as double and are cast to the member's type, so one Case table serves int, float and
  // array members.
  const auto i = [](int ExportConfig::*m) {
    return std::pair{std::function<void(ExportConfig&, double)>([m](ExportConfig& c, double v) { c.*m = int(v); }),
                     std::function<double(const ExportConfig&)>([m](const ExportConfig& c) { return c.*m; })};
  };
  const auto f = [](float ExportConfig::*m) {
    return std::pair{std::function<void(ExportConfig&, double)>([m](ExportConfig& c, double v) { c.*m = float(v); }),
                     std::function<double(const ExportConfig&)>([m](const ExportConfig& c) { return c.*m; })};
  };
  // Deduces the array type from the member pointer and casts to its element type, so one helper
  // serves both int and float arrays.
  const auto at = [](auto ExportConfig::*array, int index) {
    return std::pair{std::function<void(ExportConfig&, double)>([=](ExportConfig& c, double v) {
                       (c.*array)[index] = static_cast<std::remove_reference_t<decltype((c.*array)[0])>>(v);
                     }),
                     std::function<double(const ExportConfig&)>(
                         [=](const ExportConfig& c) { return (c.*array)[index]; })};
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, auto access, std::vector<double> kept, std::vector<double> repaired) {
    cases.push_back({name, access.first, access.second, std::move(kept), std::move(repaired)});
  };
  // 65535 is the largest resolution kept and 65536 is repaired; -kIntMax - 1.0 is the smallest
  // int, written as a double so the negation cannot overflow int.
  add("outputResolution[0]", at(&ExportConfig::outputResolution, 0), {1, 4096, 65535},
      {0, -1, 65536, kIntMax, -kIntMax - 1.0});
  add("outputResolution[1]", at(&ExportConfig::outputResolution, 1), {1, 65535}, {0, kIntMax});
  add("outputMargins[0]", at(&ExportConfig::outputMargins, 0), {-0.49, 0, 20, 1000},
      {-0.5, 1001, 1e30, -1e30, kNaN, kInf});
  add("outputMargins[3]", at(&ExportConfig::outputMargins, 3), {2.5}, {1e30});
  add("augmentationRepeat", i(&ExportConfig::augmentationRepeat), {0, 100, 10000}, {-1, 10001, kIntMax});
  add("rectangleCount", i(&ExportConfig::rectangleCount), {0, 5000, 10000}, {-1, 10001, kIntMax});
  add("rectangleMaxSize[0]", at(&ExportConfig::rectangleMaxSize, 0), {1, 2000, 65535}, {0, 65536, kIntMax});
  add("rectangleMaxSize[1]", at(&ExportConfig::rectangleMaxSize, 1), {1, 65535}, {-5, kIntMax});
  add("gaussianStdDev", f(&ExportConfig::gaussianStdDev), {0, 3, 1000}, {-0.001, 1001, 1e30, kNaN, kInf});
  add("saltAndPepperAmount", f(&ExportConfig::saltAndPepperAmount), {0, 5, 1000}, {-1, 1e30, kNaN});
  add("anglesRepeat", i(&ExportConfig::anglesRepeat), {0, 100, 10000}, {-1, 10001, kIntMax});
  add("anglesCount", i(&ExportConfig::anglesCount), {0, 360, 10000}, {-1, 10001, kIntMax});
  add("angleMode", i(&ExportConfig::angleMode), {0, 2}, {-1, 3});
  add("angleDeviation", f(&ExportConfig::angleDeviation), {0, 150, 1000}, {-1, 1e30, kNaN});
  // angleOffset is a double, so it gets its own pair with no narrowing cast, which lets 1e300
  // reach the field unchanged.
  add("angleOffset",
      std::pair{std::function<void(ExportConfig&, double)>([](ExportConfig& c, double v) { c.angleOffset = v; }),
                std::function<double(const ExportConfig&)>([](const ExportConfig& c) { return c.angleOffset; })},
      {-720, 3600, 1e6, -1e6}, {1.5e6, 1e300, -1e300, double(kNaN), double(kInf)});
  add("fileIndexMode", i(&ExportConfig::fileIndexMode), {0, 1}, {2, -1});
  add("labelType", i(&ExportConfig::labelType), {0, 4}, {-1, 5});
  add("yoloRectSource", i(&ExportConfig::yoloRectSource), {1, 3}, {0, 4});

  const ExportConfig defaults;
  for (const Case& c : cases) {
    for (double v : c.kept) {
      ExportConfig cfg;
      c.set(cfg, v);
      // Read back after the cast, so a kept float such as -0.49 is compared with its rounded
      // stored form, not with the double literal.
      const double stored = c.get(cfg);
      EXPECT_TRUE(exportConfigProblems(cfg).empty()) << c.name << "=" << v;
      EXPECT_TRUE(sanitizeExportConfig(cfg).empty()) << c.name << "=" << v;
      EXPECT_EQ(c.get(cfg), stored) << c.name << "=" << v;
    }
    for (double v : c.repaired) {
      ExportConfig cfg;
      c.set(cfg, v);
      const auto problems = exportConfigProblems(cfg);
      ASSERT_EQ(problems.size(), 1u) << c.name << "=" << v;
      EXPECT_EQ(problems[0].rfind(std::string(c.name) + "=", 0), 0u) << problems[0];
      // Every repaired value differs from the default, so finding it unchanged here shows that
      // exportConfigProblems leaves the record alone.
      EXPECT_NE(c.get(cfg), c.get(defaults)) << "checking changes nothing: " << c.name;
      // A check only names the value; a repair says what replaced it.
      const auto repairs = sanitizeExportConfig(cfg);
      ASSERT_EQ(repairs.size(), 1u) << c.name << "=" << v;
      // rfind from position 0 tests for a prefix: the repair line must begin with the problem line
      // followed by " replaced by ".
      EXPECT_EQ(repairs[0].rfind(problems[0] + " replaced by ", 0), 0u) << repairs[0];
      EXPECT_EQ(problems[0].find("replaced"), std::string::npos) << problems[0];
      EXPECT_EQ(c.get(cfg), c.get(defaults)) << c.name << "=" << v;
    }
  }

  ExportConfig other;
  other.imageFormat = 9;  // any other value writes PNG: not a fault
  other.reservedInt = kIntMax;
  // imageFormat and reservedInt have no bounds check, so these values give no repair line.
  EXPECT_TRUE(sanitizeExportConfig(other).empty());
  ExportConfig two;
  two.outputResolution[0] = 0;
  two.yoloRectSource = 0;
  // Two faults give two lines in this order, each naming the default put back: 128 and 1, as the
  // defaults test shows.
  EXPECT_EQ(sanitizeExportConfig(two),
            (std::vector<std::string>{"outputResolution[0]=0 replaced by 128", "yoloRectSource=0 replaced by 1"}));
}

}  // namespace
