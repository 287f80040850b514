#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "model/annotations.h"
#include "model/settings.h"

namespace {

TEST(Settings, ValueInitialisedRecordsHaveAnEmptyPrefixAndDefaults) {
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
  b.outputPrefix[10] = 'x';  // after the NUL
  EXPECT_NE(a, b);
  ExportConfig n;
  n.gaussianStdDev = std::numeric_limits<float>::quiet_NaN();
  const ExportConfig copy = n;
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
  EXPECT_EQ(std::memcmp(target.outputPrefix, v1.outputPrefix, 32), 0);
  EXPECT_EQ(target.currentInputDirectory, "/in");
}

TEST(Settings, SanitizeRepairsWhatAFileMayBreak) {
  ExportConfig sound;
  std::strcpy(sound.outputPrefix, "1765500000");
  EXPECT_TRUE(sanitizeExportConfig(sound).empty());

  struct Case {
    const char* prefix;
    const char* expected;
  } prefixes[] = {{"..", "__"}, {".", "_"}, {"a/b", "a_b"}, {"..\\x", ".._x"}, {"ok", "ok"}};
  for (const auto& c : prefixes) {
    ExportConfig cfg;
    std::strcpy(cfg.outputPrefix, c.prefix);
    sanitizeExportConfig(cfg);
    EXPECT_EQ(prefixText(cfg), c.expected);
  }

  ExportConfig unterminated;
  std::memset(unterminated.outputPrefix, 'a', 32);
  EXPECT_EQ(sanitizeExportConfig(unterminated).size(), 1u);
  EXPECT_EQ(prefixText(unterminated), std::string(31, 'a'));

  ExportConfig bad;
  bad.outputResolution[0] = 0;
  bad.outputMargins[2] = -0.5f;
  bad.gaussianStdDev = std::numeric_limits<float>::infinity();
  bad.saltAndPepperAmount = -1.0f;
  bad.angleMode = 3;
  bad.labelType = -1;
  bad.yoloRectSource = 0;
  bad.imageFormat = 9;  // any other value writes PNG: not a fault
  const auto problems = exportConfigProblems(bad);
  EXPECT_EQ(problems.size(), 7u);
  EXPECT_EQ(bad.outputResolution[0], 0);  // checking changes nothing
  const auto changes = sanitizeExportConfig(bad);
  EXPECT_EQ(changes, problems);
  EXPECT_EQ(changes.front(), "outputResolution[0]=0 replaced by 128");
  EXPECT_EQ(bad.outputMargins[2], 0.05f);
  EXPECT_EQ(bad.yoloRectSource, 1);
  EXPECT_EQ(bad.imageFormat, 9);
  EXPECT_TRUE(exportConfigProblems(bad).empty());
}

}  // namespace
