/*
 * Converts format-1 settings and checks or repairs export settings. checkValues holds every bound
 * once and runs it through a Checker. In check mode the Checker only records names and values; in
 * repair mode it also resets each bad value to the value a default-constructed ExportConfig holds.
 * exportConfigProblems runs it on a copy and adds the JPEG side limit. sanitizeExportConfig
 * repairs the prefix, then the colour, then the bounded values, collecting one description per
 * change.
 */
#include "model/settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

// Fields are copied by name. secondPrefix has no counterpart, and the two repeat counts are set to
// 1 rather than taken from the source.
ExportConfig& convertExportConfigV1(ExportConfig& t, const ExportConfigV1& s) {
  std::copy(std::begin(s.outputResolution), std::end(s.outputResolution), t.outputResolution);
  std::copy(std::begin(s.outputMargins), std::end(s.outputMargins), t.outputMargins);
  t.imageWithoutNoise = s.imageWithoutNoise;
  t.augmentationRepeat = 1;
  t.noiseColorRectangles = s.noiseColorRectangles;
  std::copy(std::begin(s.rectangleColor), std::end(s.rectangleColor), t.rectangleColor);
  t.rectangleCount = s.rectangleCount;
  t.randomRectangleColors = s.randomRectangleColors;
  std::copy(std::begin(s.rectangleMaxSize), std::end(s.rectangleMaxSize), t.rectangleMaxSize);
  t.randomRectangleSize = s.randomRectangleSize;
  t.noiseGaussian = s.noiseGaussian;
  t.gaussianStdDev = s.gaussianStdDev;
  t.noiseSaltAndPepper = s.noiseSaltAndPepper;
  t.noiseSaltAndPepperChannelWise = s.noiseSaltAndPepperChannelWise;
  t.saltAndPepperAmount = s.saltAndPepperAmount;
  t.grayscale = s.grayscale;
  t.clearListOnExport = s.clearListOnExport;
  t.anglesRepeat = 1;
  t.anglesCount = s.anglesCount;
  t.angleMode = s.angleMode;
  t.angleDeviation = s.angleDeviation;
  t.angleOffset = s.angleOffset;
  t.moreInformativeFileNames = s.moreInformativeFileNames;
  t.fileIndexMode = s.fileIndexMode;
  t.labelType = s.labelType;
  t.reservedInt = s.reservedInt;
  t.imageFormat = s.imageFormat;
  t.addPrefixToFileNames = s.addPrefixToFileNames;
  // All 32 bytes are copied, so a prefix that fills the array keeps no NUL; prefixText bounds the
  // read for that case.
  std::memcpy(t.outputPrefix, s.outputPrefix, sizeof t.outputPrefix);
  t.currentInputDirectory = s.currentInputDirectory;
  t.currentOutputDirectory = s.currentOutputDirectory;
  t.enterOutputDirAfterExport = s.enterOutputDirAfterExport;
  t.csvAngle = s.csvAngle;
  t.csvSelectionRect = s.csvSelectionRect;
  t.csvMarginRect = s.csvMarginRect;
  t.csvCutRect = s.csvCutRect;
  t.csvRotationCenter = s.csvRotationCenter;
  t.csvNoiseType = s.csvNoiseType;
  t.csvNoiseParams = s.csvNoiseParams;
  t.csvOutputFileName = s.csvOutputFileName;
  t.csvPointsBeforeRotation = s.csvPointsBeforeRotation;
  t.csvPointsAfterRotation = s.csvPointsAfterRotation;
  t.csvInputFileName = s.csvInputFileName;
  t.csvInputImageSize = s.csvInputImageSize;
  t.csvDistancePoints = s.csvDistancePoints;
  t.csvDistanceLengths = s.csvDistanceLengths;
  t.reservedFlag1 = s.reservedFlag1;
  t.reservedFlag2 = s.reservedFlag2;
  t.copyInputImages = s.copyInputImages;
  t.exportFragmentsBeforeResize = s.exportFragmentsBeforeResize;
  t.createYoloAnnotations = s.createYoloAnnotations;
  t.yoloRectSource = s.yoloRectSource;
  return t;
}

std::string prefixText(const ExportConfig& cfg) {
  // strnlen stops at 32 when no NUL is present, so 32 letters give a 32-character text.
  return std::string(cfg.outputPrefix, strnlen(cfg.outputPrefix, sizeof cfg.outputPrefix));
}

namespace {

// Checks each value against its bounds; with repair set, a value outside them
// goes back to its default.
class Checker {
 public:
  explicit Checker(bool repair) : repair(repair) {}

  // ok decides alone. value and fallback share the type T, so each call passes a predicate over
  // the member's own type.
  template <typename T, typename Ok>
  void check(const char* name, T& value, T fallback, Ok ok) {
    if (ok(value)) return;
    // Only a repair replaces anything; a check just names the value.
    if (repair) {
      found.push_back(fmt::format("{}={} replaced by {}", name, value, fallback));
      value = fallback;
    } else {
      found.push_back(fmt::format("{}={}", name, value));
    }
  }

  // Messages in the order the values were checked; callers read them after checkValues returns.
  std::vector<std::string> found;

 private:
  bool repair;
};

// Inclusive on both ends, e.g. within(0, 2) accepts 0, 1 and 2.
template <typename T>
auto within(T lo, T hi) {
  return [lo, hi](T v) { return v >= lo && v <= hi; };  // false for NaN
}

void checkValues(ExportConfig& cfg, Checker& c) {
  // A default-constructed record supplies each fallback, so a repaired value equals what a fresh
  // config holds.
  const ExportConfig def;
  const auto size = within(1, kMaxOutputSize);
  const auto count = within(0, kMaxCount);
  const auto amount = within(0.0f, kMaxFraction);
  static const char* const resolutionNames[2] = {"outputResolution[0]", "outputResolution[1]"};
  for (int i = 0; i < 2; ++i) c.check(resolutionNames[i], cfg.outputResolution[i], def.outputResolution[i], size);
  static const char* const marginNames[4] = {"outputMargins[0]", "outputMargins[1]", "outputMargins[2]",
                                             "outputMargins[3]"};
  // A margin must lie strictly above kMarginAbove and at most at kMaxFraction. -0.5 itself fails,
  // so the two margins of an axis sum to more than -1.
  for (int i = 0; i < 4; ++i)
    c.check(marginNames[i], cfg.outputMargins[i], def.outputMargins[i],
            [](float v) { return v > kMarginAbove && v <= kMaxFraction; });
  c.check("augmentationRepeat", cfg.augmentationRepeat, def.augmentationRepeat, count);
  c.check("rectangleCount", cfg.rectangleCount, def.rectangleCount, count);
  c.check("rectangleMaxSize[0]", cfg.rectangleMaxSize[0], def.rectangleMaxSize[0], size);
  c.check("rectangleMaxSize[1]", cfg.rectangleMaxSize[1], def.rectangleMaxSize[1], size);
  c.check("gaussianStdDev", cfg.gaussianStdDev, def.gaussianStdDev, amount);
  c.check("saltAndPepperAmount", cfg.saltAndPepperAmount, def.saltAndPepperAmount, amount);
  c.check("anglesRepeat", cfg.anglesRepeat, def.anglesRepeat, count);
  c.check("anglesCount", cfg.anglesCount, def.anglesCount, count);
  c.check("angleMode", cfg.angleMode, def.angleMode, within(0, 2));
  c.check("angleDeviation", cfg.angleDeviation, def.angleDeviation, amount);
  // Both ends are double, so T is double and matches angleOffset.
  c.check("angleOffset", cfg.angleOffset, def.angleOffset, within(-kMaxAngleOffset, kMaxAngleOffset));
  c.check("fileIndexMode", cfg.fileIndexMode, def.fileIndexMode, within(0, 1));
  c.check("labelType", cfg.labelType, def.labelType, within(0, 4));
  c.check("yoloRectSource", cfg.yoloRectSource, def.yoloRectSource, within(1, 3));
}

}  // namespace

std::string repairOutputPrefix(ExportConfig& cfg) {
  const std::string before = prefixText(cfg);
  std::string after = before;
  for (char& c : after)
    if (c == '/' || c == '\\') c = '_';
  // Only an exact "." or ".." is changed: "." becomes "_" and ".." becomes "__", while "..." or
  // "a.." stay.
  if (after == "." || after == "..") after.assign(after.size(), '_');
  // An empty text tells sanitizeExportConfig that nothing changed.
  if (after == before) return std::string();
  // Only the text's bytes are overwritten, so the NUL and any bytes after it stay where they were.
  std::memcpy(cfg.outputPrefix, after.data(), after.size());  // same length
  return fmt::format("outputPrefix=\"{}\" replaced by \"{}\"", before, after);
}

std::vector<std::string> repairRectangleColor(ExportConfig& cfg) {
  static const char* const names[3] = {"rectangleColor[0]", "rectangleColor[1]", "rectangleColor[2]"};
  const ExportConfig def;
  std::vector<std::string> changes;
  for (int i = 0; i < 3; ++i) {
    float& v = cfg.rectangleColor[i];
    // NaN fails both comparisons and so reaches the repair. isnan then picks the default, while
    // 1.5 clamps to 1 and -0.2 to 0.
    if (v >= 0.0f && v <= 1.0f) continue;
    const float repaired = std::isnan(v) ? def.rectangleColor[i] : std::clamp(v, 0.0f, 1.0f);
    changes.push_back(fmt::format("{}={} replaced by {}", names[i], v, repaired));
    v = repaired;
  }
  return changes;
}

std::vector<std::string> exportConfigProblems(const ExportConfig& cfg) {
  // Checker(false) never writes, but check takes a non-const reference, so the checks run on a
  // copy.
  ExportConfig copy = cfg;
  Checker c(false);
  checkValues(copy, c);
  // libjpeg writes no side above 65500 pixels: such an output could never be
  // written, so the job is refused before it starts rather than failing at
  // every output. The value stays as it is; PNG takes it.
  if (cfg.imageFormat == 1) {
    static const char* const names[2] = {"outputResolution[0]", "outputResolution[1]"};
    // A side such as 65501 passes the 65535 bound of checkValues yet is reported here for
    // imageFormat 1, with no change made.
    for (int i = 0; i < 2; ++i)
      if (cfg.outputResolution[i] > kMaxJpegSide)
        c.found.push_back(fmt::format("{}={} (a JPEG side holds at most {} pixels)", names[i],
                                      cfg.outputResolution[i], kMaxJpegSide));
  }
  return c.found;
}

std::vector<std::string> sanitizeExportConfig(ExportConfig& cfg) {
  std::vector<std::string> changes;
  // The prefix and colour repairs run first, each with its own message, before the bounded values.
  if (std::string prefix = repairOutputPrefix(cfg); !prefix.empty()) changes.push_back(std::move(prefix));
  for (std::string& colour : repairRectangleColor(cfg)) changes.push_back(std::move(colour));
  Checker c(true);
  checkValues(cfg, c);
  changes.insert(changes.end(), c.found.begin(), c.found.end());
  return changes;
}

int hardwareThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when the count is unknown; returning 1 keeps callers from a zero
  // thread count.
  return n == 0 ? 1 : static_cast<int>(n);
}
